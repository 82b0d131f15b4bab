#include "app/veltra_app.h"

#include <wx/filefn.h>
#include <wx/log.h>

#include "app/batch_document.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "foundation/size_units.h"
#include "printing/pdf_printing.h"

int PrintResolutionCallback(void* document, int xResolution, int yResolution, int* width, int* height)
{
    auto* doc = static_cast<FilterDoc*>(document);
    doc->SetValue(DimResolutionX, UnitPixelsPerInch, xResolution);
    doc->SetValue(DimResolutionY, UnitPixelsPerInch, yResolution);
    if (wxDocument* batch = doc->GetOwner()) {
        batch->Modify(true);
        mnUpdateViewHint hint(4, 6, true);
        batch->UpdateAllViews(nullptr, &hint);
    }
    double pixelWidth = 0, pixelHeight = 0;
    doc->GetOutputSize(&pixelWidth, UnitPixels, &pixelHeight, UnitPixels);
    *width = int(pixelWidth);
    *height = int(pixelHeight);
    return 0;
}

bool VeltraApp::SaveTempTiff(wxString& fileName, wxWindow*& parent)
{
    if (!m_batch || m_batch->GetCount() != 1)
        return false;
    wxFileName name;
    name.AssignTempFileName("mn");
    if (!name.IsOk())
        return false;
    if (!SaveSingleImage(name, "tif", true)) {
        wxLogNull quiet;
        wxRemoveFile(name.GetFullPath());
        return false;
    }
    fileName = name.GetFullPath();
    parent = GetMainWindow();
    return true;
}

int32_t VeltraApp::PrintImage()
{
    if (!m_batch || m_batch->GetCount() != 1)
        return kSaveFailed;
    // A desktop without a printer queue prints into a PDF file, through the PostScript printer from the
    // print dialog on; the toolkit's GTK printing is back once this print has been handed over.
    const PdfPrintingScope pdf;
    wxFileName name;
    name.AssignTempFileName("mn");
    const bool printed = name.IsOk() && SaveSingleImage(name, "printer", true);
    // The printer writes no file; the name only reserved one, which goes whatever happened.
    if (name.IsOk()) {
        wxLogNull quiet;
        wxRemoveFile(name.GetFullPath());
    }
    return printed ? kSaveDone : GetSaveStatus();
}
