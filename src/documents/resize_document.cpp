#include "documents/resize_document.h"

#include <wx/log.h>

#include "documents/edit_commands.h"
#include "methods/method_registry.h"
#include "methods/preview_cache_key.h"
#include "methods/resize_method.h"

wxIMPLEMENT_DYNAMIC_CLASS(FilterDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(ResampleJobMain, FilterDoc);

int64_t FindMethodIndex(const wxString& text)
{
    const uint64_t count = GetMethodCount();
    for (uint64_t i = 0; i < count; ++i) {
        const Filter* method = GetMethod(i);
        if (method && (method->GetId().CmpNoCase(text) == 0 || method->GetDisplayName().CmpNoCase(text) == 0))
            return int64_t(i);
    }
    return -1;
}

// ---- Construction ---------------------------------------------------------------------------------

FilterDoc::FilterDoc() : wxDocument(nullptr)
{
    Reset();
}

FilterDoc::FilterDoc(const FilterDoc& other) : wxDocument(nullptr), mnSizeSettings(), mnPreviewKeySource()
{
    Reset();
    m_owner = other.m_owner;
    SetMethod(other.m_method);
    SetFilename(other.GetFilename(), false);
    m_outputFile = other.m_outputFile;
    SetOutputFormat(other.m_outputFormat);
    m_createSubfolders = other.m_createSubfolders;
    m_fileExistsAction = other.m_fileExistsAction;
    other.CopyTo(this);
    m_sourceImage = other.GetSourceImage();
    m_test = other.m_test;
    m_inputFormat = other.m_inputFormat;
}

FilterDoc::~FilterDoc()
{
    DeleteMethod(m_method);
}

void FilterDoc::Reset()
{
    m_owner = nullptr;
    m_openFailed = false;
    SetFilename(wxString(), false);
    m_inputFormat.clear();
    SetOutputFormat(wxString());
    m_createSubfolders = false;
    m_fileExistsAction = FileExistsSkip;
    m_outputFile.Clear();
    // Not the overridden setters: nothing of a half-built document may be opened or coupled here.
    mnSizeSettings::SetSizeMode(AspectInitial);
    Clear();
    // Only the constructors reset, so there is no copy to lose; deleting keeps that true if one ever is.
    DeleteMethod(m_method);
    m_lastEditedDimension = DimPixelWidth;
    m_test = false;
}

// ---- Toolkit document -----------------------------------------------------------------------------

bool FilterDoc::OnSaveModified()
{
    return true;
}

bool FilterDoc::OnCreate(const wxString&, long)
{
    return true;
}

wxCommandProcessor* FilterDoc::OnCreateCommandProcessor()
{
    return new qmCommandProcessor(-1);
}

void FilterDoc::Modify(bool modified)
{
    wxDocument::Modify(modified);
    if (modified && m_owner)
        m_owner->Modify(true);
}

bool FilterDoc::DeleteAllViews()
{
    // The views belong to the main window, which reuses them for the next selected document.
    m_documentViews.Clear();
    return wxDocument::DeleteAllViews();
}

// ---- Source ---------------------------------------------------------------------------------------

bool FilterDoc::SetSource(const wxString& path, const wxString& inputFormat)
{
    SetFilename(path, false);
    m_inputFormat = inputFormat;
    m_outputFile = wxFileName(path);
    m_openFailed = false;
    m_sourceImage = mnImage();
    return ReloadSourceImage();
}

void FilterDoc::OpenSource() const
{
    m_sourceImage = mnImage::Create(GetFilename(), m_inputFormat);
    if (!m_sourceImage.IsOpen()) {
        m_openFailed = true;
        m_failedOpenTime = GetSourceFileTime();
    }
}

const mnImage& FilterDoc::GetSourceImage() const
{
    // A document without a source has nothing to open, and nothing to complain about either.
    if (m_sourceImage.IsOpen() || GetFilename().empty())
        return m_sourceImage;
    if (m_openFailed) {
        // Retrying a broken file on every geometry question would log its error each time; a new
        // modification time is the sign that the file may read now.
        if (!m_failedOpenTime.IsValid())
            return m_sourceImage;
        const wxDateTime now = GetSourceFileTime();
        if (now.IsValid() && now == m_failedOpenTime)
            return m_sourceImage;
    }
    OpenSource();
    return m_sourceImage;
}

mnImage& FilterDoc::GetSourceImage()
{
    static_cast<const FilterDoc*>(this)->GetSourceImage();
    return m_sourceImage;
}

bool FilterDoc::ReloadSourceImage()
{
    // A fresh image rather than a second Open of the held one: the full read must also happen when
    // the held image read its metadata already, and a failed source must be tried again now.
    m_sourceImage = mnImage();
    OpenSource();
    return m_sourceImage.IsOpen();
}

wxDateTime FilterDoc::GetSourceFileTime() const
{
    if (!IsInputFromFile() || GetFilename().empty())
        return wxDateTime();
    wxLogNull quiet;
    const wxFileName file(GetFilename());
    if (!file.FileExists())
        return wxDateTime();
    return file.GetModificationTime();
}

wxFileName FilterDoc::GetSourceName() const
{
    if (m_inputFormat == "plugin")
        return m_hostDocumentName;
    return wxFileName(wxFileName(GetFilename()).GetFullName());
}

PixelFormat FilterDoc::GetSourceFileFormat() const
{
    return GetSourceImage().GetFilePixelFormat();
}

PixelFormat FilterDoc::GetSourcePixelFormat() const
{
    return GetSourceImage().GetPixelFormat();
}

// ---- Method ---------------------------------------------------------------------------------------

void FilterDoc::SetMethod(const Filter* method)
{
    // Cloned before the old copy goes, so that handing the document its own method is harmless.
    Filter* copy = method ? method->CloneWithSettings() : nullptr;
    DeleteMethod(m_method);
    m_method = copy;
}

void FilterDoc::SetMethodByIndex(int64_t index)
{
    DeleteMethod(m_method);
    m_method = CreateMethod(index);
}

uint32_t FilterDoc::GetPreviewCacheKey(const IxaRectF& sourceRect, const IxaRect& destRect) const
{
    PreviewKeyInputs inputs;
    inputs.methodCode = m_method ? m_method->GetCode() : 0;
    inputs.sourceRect = sourceRect;
    inputs.destRect = destRect;
    inputs.transformHash = m_sourceImage.GetTransform().GetHash();
    inputs.sourcePath = GetFilename();
    inputs.settingsHash = m_method ? m_method->GetSettingsHash() : 0;
    return ComputePreviewCacheKey(inputs);
}

// ---- Output ---------------------------------------------------------------------------------------

void FilterDoc::SetOutputFolder(const wxFileName& folder)
{
    m_outputFile.SetPath(folder.GetPath(wxPATH_GET_VOLUME));
}

void FilterDoc::SetOutputFormat(const wxString& format)
{
    m_outputFormat = format.StartsWith(".") ? format.Mid(1) : format;
}

bool FilterDoc::IsOutputToFile() const
{
    // The host image and the printer are written without a file.
    return m_outputFormat != "plugin" && m_outputFormat != "printer";
}

bool FilterDoc::OutputFileExists() const
{
    // Anything that holds the name counts, not only a regular file: a FIFO, a folder or a device
    // under the output name can be neither skipped safely nor written through.
    return IsOutputToFile() && m_outputFile.IsOk() && m_outputFile.Exists(wxFILE_EXISTS_ANY);
}

wxFileName FilterDoc::GetPathRelativeToRoot() const
{
    const wxFileName source(GetFilename());
    wxFileName relative(source.GetFullName());
    if (m_rootFolder.GetFullPath().empty())
        return relative;

    // Whole components, compared exactly: /a/bc is not inside /a/b, and a component that merely
    // repeats at the same depth further down (/x/b under /a/b) is no shared ancestor.
    const wxArrayString sourceDirs = source.GetDirs();
    const wxArrayString rootDirs = m_rootFolder.GetDirs();
    size_t common = 0;
    if (source.GetVolume() == m_rootFolder.GetVolume()) {
        while (common < sourceDirs.size() && common < rootDirs.size() && sourceDirs[common] == rootDirs[common])
            ++common;
    }
    // The reader puts the root folder in front of this path, so a source beside or above the root
    // climbs out of it first.
    for (size_t i = common; i < rootDirs.size(); ++i)
        relative.AppendDir("..");
    for (size_t i = common; i < sourceDirs.size(); ++i)
        relative.AppendDir(sourceDirs[i]);
    return relative;
}

// ---- Navigator selection --------------------------------------------------------------------------

void FilterDoc::TransformSelection(int quarterTurns, bool mirror)
{
    const SourceImageSize size = GetSourceImage().GetCroppedSize();
    m_selection = m_selection.Transformed(size.width, size.height, quarterTurns, mirror);
}

// ---- The single-image job's document ---------------------------------------------------------------

void ResampleJobMain::SetPixelWidth(SizeUnit unit, double value)
{
    if (unit != UnitNone)
        SetPixelUnits(unit);
    SetValue(DimPixelWidth, UnitNone, value);
}

void ResampleJobMain::SetPixelHeight(SizeUnit unit, double value)
{
    if (unit != UnitNone)
        SetPixelUnits(unit);
    SetValue(DimPixelHeight, UnitNone, value);
}

void ResampleJobMain::SetPrintWidth(SizeUnit unit, double value)
{
    if (unit != UnitNone)
        SetPrintUnits(unit);
    SetValue(DimPrintWidth, UnitNone, value);
}

void ResampleJobMain::SetPrintHeight(SizeUnit unit, double value)
{
    if (unit != UnitNone)
        SetPrintUnits(unit);
    SetValue(DimPrintHeight, UnitNone, value);
}
