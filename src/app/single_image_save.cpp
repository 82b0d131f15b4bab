/*
 * Saves or prints the batch's only document. SaveSingleImage holds a preview pause around
 * DoSaveSingleImage, which for a print first shows the dialog with a scaled picture and then lends
 * the document the caller's file, format and overwrite rule for the save. For a print,
 * s_saveStatus tells a cancelled dialog from a failed save, which the returned bool cannot.
 */
#include "app/veltra_app.h"

#include <algorithm>

#include "app/batch_document.h"
#include "documents/resize_document.h"
#include "documents/source_image.h"
#include "foundation/size_units.h"
#include "image/ixa_image.h"
#include "image/pixel_format.h"
#include "printing/pdf_printing.h"
#include "printing/print_dialog.h"
#include "printing/printer.h"
#include "ui/save_dialog.h"

namespace {

// Written by every single save, read by PrintImage.
int s_saveStatus = kSaveDone;

// The print dialog's picture of the image: this wide, its height in proportion.
constexpr int kPrintPreviewWidth = 800;

}  // namespace

int GetSaveStatus()
{
    return s_saveStatus;
}

bool VeltraApp::SaveSingleImage(const wxFileName& fileName, const wxString& format, bool print)
{
    // The pause is held out here because the inner function returns from several places; this way
    // begin and end stay paired.
    BeginPreviewPause();
    const bool saved = DoSaveSingleImage(fileName, format, print);
    EndPreviewPause();
    return saved;
}

bool VeltraApp::DoSaveSingleImage(const wxFileName& fileName, const wxString& format, bool print)
{
    s_saveStatus = kSaveFailed;
    if (!m_batch || m_batch->GetCount() != 1)
        return true;
    FilterDoc* document = m_batch->GetOnlyDoc();
    if (!document)
        return true;
    s_saveStatus = kSaveDone;

    if (print) {
        double width = 0, height = 0, resolution = 0;
        document->GetOutputValues(&width, UnitPixels, &height, UnitPixels, nullptr, UnitNone, nullptr, UnitNone,
                                  &resolution, UnitPixelsPerInch);
        // No output to lay out (the source has no pixels): nothing can be printed.
        if (!(width >= 1 && height >= 1)) {
            s_saveStatus = kSaveFailed;
            return false;
        }
        // A 3000 x 2000 output gives 800 * 2000 / 3000 = 533 rows. A very flat one, 10000 x 5,
        // gives 0.4, cut to 0 and raised to 1 so the picture keeps a row.
        const int previewHeight = std::max(1, int(kPrintPreviewWidth * height / width));
        IxaImage preview(kPrintPreviewWidth, previewHeight, PixelFormat(PixelLayoutBGRX8));
        mnImage& source = document->GetSourceImage();
        const SourceImageSize cropped = source.GetCroppedSize();
        if (preview.HasPixels())
            source.DrawScaled(IxaRectF(0.0f, 0.0f, float(cropped.width), float(cropped.height)), preview, 0, 0,
                              kPrintPreviewWidth, previewHeight, 0);
        // Taken while the document still has its own output file; further down that is replaced by
        // the caller's name.
        s_printTitle = document->GetOutputFile().GetName();
        s_saveStatus = kSavePrintDialogOpen;
        // The document goes along for PrintResolutionCallback, which writes the resolution it is
        // given into it, so the save below may work with another pixel size than the one passed
        // here.
        if (!ShowPrintDialog(GetMainWindow(), int(width), int(height), preview.HasPixels() ? &preview : nullptr,
                             PrintResolutionCallback, document, resolution, resolution)) {
            s_saveStatus = kSavePrintCancelled;
            return false;
        }
        // Without a printer queue the pages go into a PDF file, named after the dialog's OK.
        if (IsPrintingToPdf() && !AskPdfOutput(GetMainWindow(), s_printTitle)) {
            s_saveStatus = kSavePrintCancelled;
            return false;
        }
    }

    const wxFileName previousFile = document->GetOutputFile();
    const wxString previousFormat = document->GetOutputFormat();
    const FileExistsAction previousAction = document->GetFileExistsAction();
    document->SetOutputFile(fileName);
    document->SetOutputFormat(format);
    document->SetFileExistsAction(FileExistsOverwrite);

    BeginPreviewPause();
    const bool saved = SaveSingleWithProgress(GetMainWindow(), m_batch, print);
    // A print only borrowed these settings and gives them back, whether it succeeded or not; a
    // file save leaves the new file, format and overwrite rule in the document.
    if (print) {
        document->SetOutputFile(previousFile);
        document->SetOutputFormat(previousFormat);
        document->SetFileExistsAction(previousAction);
        s_saveStatus = saved ? kSaveDone : kSaveFailed;
    }
    EndPreviewPause();
    return saved;
}
