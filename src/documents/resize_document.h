// FilterDoc: the resize document, everything one resize needs: the source (a file or the host image)
// with its crop, flip and quarter turns, the output size (the document is its own mnSizeSettings) and
// the geometry that follows from it, the resize method (a private copy), and the output file, format
// and file-exists action. ResampleJobMain is the document of the single-image job.
// Threads: edited on the main thread; a running job reads it from its worker. No lock of its own.
// Ownership: the document owns its method copy and its undo history; the owner (the batch document,
// seen only as a toolkit document so that this library stays below the application) and the views
// are borrowed and never deleted here. Failure: a source that cannot be opened leaves an empty image
// (0 x 0); the geometry then answers false / 0 and the document is not valid.
#pragma once

#include <cstdint>

#include <wx/datetime.h>
#include <wx/docview.h>
#include <wx/filename.h>
#include <wx/string.h>

#include "documents/output_size_settings.h"
#include "documents/source_image.h"
#include "foundation/crop_rect.h"
#include "foundation/geometry.h"
#include "foundation/size_units.h"
#include "image/pixel_format.h"
#include "methods/method_job.h"

class Filter;

// What a job does when its output file exists already.
enum FileExistsAction : int32_t {
    FileExistsSkip = 0,       // leave the item out
    FileExistsUnique = 1,     // write under a unique name
    FileExistsOverwrite = 2,  // replace the file
};

// Index of the first registered method whose id or display name equals `text` without regard to case;
// -1 when none does.
int64_t FindMethodIndex(const wxString& text);

class FilterDoc : public wxDocument, public mnSizeSettings, public mnPreviewKeySource {
public:
    FilterDoc();
    // A copy sharing nothing with `other`: owner, method (cloned), file name, output file and format,
    // subfolder flag, file-exists action, size settings, source image (opened in `other` first when
    // needed), test flag and input format. Root folder, selection, host document name, last edited
    // dimension and the failed-open state start afresh.
    explicit FilterDoc(const FilterDoc& other);
    FilterDoc& operator=(const FilterDoc&) = delete;
    ~FilterDoc() override;

    // ---- Toolkit document ----
    // Closing never asks to save a resize document.
    bool OnSaveModified() override;
    // Creates no view.
    bool OnCreate(const wxString& path, long flags) override;
    // A command processor with unlimited history, for the edit commands.
    wxCommandProcessor* OnCreateCommandProcessor() override;
    // Marking the document modified marks its owner modified too.
    void Modify(bool modified) override;
    // Detaches the views without closing or deleting them (the main window owns them).
    bool DeleteAllViews() override;

    // The batch document that holds this one; not owned, may be null.
    void SetOwner(wxDocument* owner) { m_owner = owner; }
    wxDocument* GetOwner() const { return m_owner; }

    // ---- Source ----
    // Binds the document to a source (inputFormat "" for a file, "plugin" for the host image), makes
    // the source its own output file and opens it; false when it cannot be opened.
    bool SetSource(const wxString& path, const wxString& inputFormat);
    // The source image, opened on first use. A source that failed is tried again only once its file's
    // modification time changed (never for the host image, whose time is unknown).
    mnImage& GetSourceImage();
    const mnImage& GetSourceImage() const;
    // Opens the source again in full (transform reset); false, and the failure remembered, when it fails.
    bool ReloadSourceImage();
    // Modification time of the source file; invalid for the host image or when it cannot be read.
    wxDateTime GetSourceFileTime() const;
    bool IsInputFromFile() const { return m_inputFormat.empty(); }
    const wxString& GetInputFormat() const { return m_inputFormat; }
    // Name and extension of the source path, or the host document's name for the host image.
    wxFileName GetSourceName() const;
    void SetHostDocumentName(const wxFileName& name) { m_hostDocumentName = name; }
    const wxFileName& GetHostDocumentName() const { return m_hostDocumentName; }
    PixelFormat GetSourceFileFormat() const;   // as stored in the file
    PixelFormat GetSourcePixelFormat() const;  // as decoded
    bool HasOpenFailed() const { return m_openFailed; }

    // ---- Method ----
    // Stores a private copy with the method's setting values (null clears it).
    void SetMethod(const Filter* method);
    // A new working copy of the registered method at index (-1: the default method).
    void SetMethodByIndex(int64_t index);
    Filter* GetMethod() const { return m_method; }

    // The preview cache key of one render of this document (method, rectangles, the source's crop,
    // flip and rotation, the source path, the enabled setting values). Does not open the source.
    uint32_t GetPreviewCacheKey(const IxaRectF& sourceRect, const IxaRect& destRect) const override;

    // ---- Output ----
    void SetOutputFile(const wxFileName& file) { m_outputFile = file; }
    wxFileName GetOutputFile() const { return m_outputFile; }
    wxString GetOutputPath() const { return m_outputFile.GetFullPath(); }
    // Keeps the output file's name and extension and moves it into the directory of `folder` (a
    // directory file name gives that directory, a file name its containing one).
    void SetOutputFolder(const wxFileName& folder);
    // One leading "." is dropped ("jpg" and ".jpg" alike); "" means the input's format, "plugin" the host.
    void SetOutputFormat(const wxString& format);
    const wxString& GetOutputFormat() const { return m_outputFormat; }
    // False only for exactly "plugin" (the host image) and "printer" (the print engine).
    bool IsOutputToFile() const;
    bool OutputFileExists() const;
    void SetCreateSubfolders(bool create) { m_createSubfolders = create; }
    bool GetCreateSubfolders() const { return m_createSubfolders; }
    void SetFileExistsAction(FileExistsAction action) { m_fileExistsAction = action; }
    FileExistsAction GetFileExistsAction() const { return m_fileExistsAction; }
    // The batch's root folder (a directory name); empty when the batch has none.
    void SetRootFolder(const wxFileName& folder) { m_rootFolder = folder; }
    const wxFileName& GetRootFolder() const { return m_rootFolder; }
    // The source path relative to the root folder: the components below the common leading ones,
    // after one ".." per root component not shared, so that root + result names the source again.
    // Without a root folder: the source's name and extension alone.
    wxFileName GetPathRelativeToRoot() const;
    void SetTest(bool test) { m_test = test; }
    bool IsTest() const { return m_test; }

    // ---- Job command line ----
    // "--rootdir=\"...\" -i \"...\" <transform options> <size options> <method>", no trailing blank.
    // Opens the source when it is not open yet (its transform is part of the line).
    wxString ToCommandLine() const;

    // ---- Description texts (documents/document_description.h) ----
    void Describe(SizeUnit lengthUnit, SizeUnit resolutionUnit) const;
    wxString GetProgressTitle() const;
    // The texts a resize profile's name is made of, on the current settings and source (current
    // locale): one side of the output size ("" when nothing applies), the whole size ("100%" when
    // nothing is set) and the method with its preset or changed settings ("" without a method). See
    // mnSizeSettings::GetDimensionText, mnSizeSettings::GetSizeText and ::GetMethodText.
    wxString GetDimensionText(bool width) const;
    wxString GetSizeText() const;
    wxString GetMethodText() const;

    // ---- Output geometry (on the current settings and the current source) ----
    // Each place that is not null receives its value in the unit after it (see
    // mnSizeSettings::GetOutputSize). False, every place 0, while the source has no pixels.
    bool GetOutputValues(double* pixelWidth, SizeUnit pixelWidthUnit, double* pixelHeight,
                         SizeUnit pixelHeightUnit, double* printWidth, SizeUnit printWidthUnit,
                         double* printHeight, SizeUnit printHeightUnit, double* resolution,
                         SizeUnit resolutionUnit) const;
    bool GetOutputSize(double* pixelWidth, SizeUnit widthUnit, double* pixelHeight, SizeUnit heightUnit) const;
    bool GetOutputPrintSize(double* printWidth, SizeUnit widthUnit, double* printHeight, SizeUnit heightUnit) const;
    bool GetOutputResolution(double* resolution, SizeUnit unit) const;
    // Whole output pixels (fit-inside applied); 0 x 0 and false while the source has no pixels.
    bool GetOutputPixelSize(uint32_t& width, uint32_t& height) const;
    // A side above 65500 pixels (65500 itself is allowed).
    bool IsOutputTooLarge() const;
    static constexpr uint32_t kMaxEncodableSide = 65500;

    // Stores the mode, then UpdateCropAspect.
    void SetSizeMode(AspectMode mode) override;
    // In AspectCrop the source's crop takes the proportions of the output pixel size; otherwise the
    // crop is free.
    void UpdateCropAspect();
    // Keeps the side last edited and lets the other follow (AspectWidthDrives or AspectHeightDrives).
    void ConstrainProportions();
    // After a quarter turn: each pair's values and units change places; modes 2 and 3 swap.
    void SwapSizeSides();
    // After job options: moves the requests into the pair and units the size entry offers.
    void NormalizeSizeUnits();
    // Whether the settings describe an output: a method, a source with pixels and a consistent set of
    // values for the aspect mode.
    bool HasValidSettings() const;
    bool IsValid() const { return HasValidSettings(); }
    // Keeps the output scale over a crop of the source from `before` to `after` (cropped sizes): set
    // absolute pixel and print sizes shrink with the image. Percentages and resolutions stay, since a
    // resolution already follows the cropped size through the pixel or print size it is paired with.
    void ScaleSizeForCrop(const SourceImageSize& before, const SourceImageSize& after);
    void SetLastEditedDimension(SizeDimension dimension) { m_lastEditedDimension = dimension; }
    SizeDimension GetLastEditedDimension() const { return m_lastEditedDimension; }

    static double ConvertLength(SizeUnit fromUnit, SizeUnit toUnit, double value);
    static double PixelsToLength(SizeUnit unit, double pixels, double resolution);
    static double ConvertResolution(SizeUnit fromUnit, SizeUnit toUnit, double value);

    // ---- Navigator selection ----
    void SetSelection(const CropRect& selection) { m_selection = selection; }
    CropRect GetSelection() const { return m_selection; }
    // Maps the selection through `quarterTurns` clockwise turns and a mirror, for the current cropped
    // size of the source. The edit commands call it before they change the transform.
    void TransformSelection(int quarterTurns, bool mirror);

    // ---- Edit commands (undoable through the command processor; defined beside the commands) ----
    // `crop` is in fractions of the image as displayed; cropToScale keeps the output scale ("Crop"),
    // otherwise the output size stays ("Crop-Extend").
    void Crop(const CropRect& crop, bool cropToScale);
    void FlipHorizontal(wxView* navigator);
    void FlipVertical(wxView* navigator);
    void RotateLeft(wxView* navigator);
    void RotateRight(wxView* navigator);
    // Clears the undo history and removes every transform and size request; cannot be undone.
    void ResetImage();

private:
    // Defaults of a new document; only the constructors call it.
    void Reset();
    // Opens the source through mnImage::Create and remembers a failure with the file's time.
    void OpenSource() const;
    // The description the geometry works on: the source size with its crop, turned; no pixels while
    // the source is not open.
    qm::BasicImageInfo GetGeometrySource() const;

    wxDocument* m_owner = nullptr;  // not owned
    SizeDimension m_lastEditedDimension = DimPixelWidth;
    wxFileName m_rootFolder;
    // The lazy open changes these from const readers (the geometry, a copy's source); the document
    // has no lock, as every reader runs on the thread that owns the document at the time.
    mutable wxDateTime m_failedOpenTime;
    mutable bool m_openFailed = false;
    Filter* m_method = nullptr;  // owned
    CropRect m_selection;
    mutable mnImage m_sourceImage;
    wxFileName m_outputFile;
    wxString m_outputFormat;
    bool m_createSubfolders = false;
    FileExistsAction m_fileExistsAction = FileExistsSkip;
    bool m_test = false;
    wxString m_inputFormat;
    wxFileName m_hostDocumentName;

    wxDECLARE_DYNAMIC_CLASS(FilterDoc);
};

// The document of the single-image job: a unit given for one side applies to both sides of its pair.
class ResampleJobMain : public FilterDoc {
public:
    ResampleJobMain() = default;

    void SetPixelWidth(SizeUnit unit, double value) override;
    void SetPixelHeight(SizeUnit unit, double value) override;
    void SetPrintWidth(SizeUnit unit, double value) override;
    void SetPrintHeight(SizeUnit unit, double value) override;

private:
    wxDECLARE_DYNAMIC_CLASS(ResampleJobMain);
};
