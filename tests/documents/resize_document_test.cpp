/*
 * Checks the resize document as plain state: what it answers after construction, copying, opening
 * a source, and setting names, sizes, units and methods. The fixture supplies a temporary folder,
 * image files and an opening helper, and the tests build their documents on the stack from there.
 * Two small toolkit classes take the other side of the conversation: a document that counts the
 * modified notices reaching an owner, and a view whose detaching can be observed. Tests that
 * change process-wide state, such as the method registry or the unit choice, set it again before
 * they end, since that state outlives them.
 */
#include "documents/resize_document.h"

#include <cmath>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <wx/cmdproc.h>
#include <wx/log.h>

#include "documents/edit_commands.h"
#include "resize_document_fixture.h"

namespace {

// A toolkit document standing for the batch document that owns resize documents.
class OwnerDoc : public wxDocument {
public:
    int modifyCalls = 0;
    // Counts calls, not changes of state, and then lets the base keep the flag, because the test
    // reads both the count and IsModified().
    void Modify(bool modified) override
    {
        ++modifyCalls;
        wxDocument::Modify(modified);
    }
};

class DocumentView : public wxView {
public:
    // OnDraw() is pure virtual in wxView, so a view that is never drawn still has to define it.
    void OnDraw(wxDC*) override {}
};

// ---- Construction, copying, toolkit document ----

TEST_F(ResizeDocumentTest, NewDocumentDefaults)
{
    FilterDoc doc;
    EXPECT_EQ(doc.GetOwner(), nullptr);
    EXPECT_EQ(doc.GetMethod(), nullptr);
    EXPECT_EQ(doc.GetSizeMode(), AspectInitial);
    // The cast walks the dimensions by number, 0 to 5; a dimension added to the enum would need a
    // higher limit here.
    for (int d = 0; d < 6; ++d) {
        EXPECT_FALSE(doc.IsSet(SizeDimension(d)));
        EXPECT_EQ(doc.GetUnit(SizeDimension(d)), UnitNone);
    }
    EXPECT_TRUE(doc.IsInputFromFile());
    EXPECT_TRUE(doc.IsOutputToFile());
    EXPECT_EQ(doc.GetFileExistsAction(), FileExistsSkip);
    EXPECT_FALSE(doc.GetSelection().isSet);
    EXPECT_EQ(doc.GetLastEditedDimension(), DimPixelWidth);
    EXPECT_FALSE(doc.IsValid());  // no method, no source

    // Document templates make both classes by name.
    std::unique_ptr<wxObject> made(wxCreateDynamicObject("FilterDoc"));
    // An unregistered class name gives a null pointer, so the test has to stop here before the
    // object is used.
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(wxCLASSINFO(wxDocument)));
    std::unique_ptr<wxObject> job(wxCreateDynamicObject("ResampleJobMain"));
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->IsKindOf(wxCLASSINFO(FilterDoc)));
}

TEST_F(ResizeDocumentTest, CopySharesNothingAndStartsAfresh)
{
    const std::string path = MakeImage("copy.jpg", 64, 48);
    // Declared before the documents that point to it, so it is destroyed after them.
    OwnerDoc owner;
    FilterDoc doc;
    Open(doc, path);
    doc.SetOwner(&owner);
    // Values unlike a new document's defaults, such as Overwrite instead of Skip, let the checks
    // below tell a copied field from a fresh one.
    doc.SetOutputFormat("png");
    doc.SetFileExistsAction(FileExistsOverwrite);
    doc.SetCreateSubfolders(true);
    doc.SetTest(true);
    doc.SetPixelWidth(UnitPixels, 800);
    doc.SetSizeMode(AspectWidthDrives);
    doc.SetRootFolder(wxFileName::DirName(wxString::FromUTF8(m_dir.path())));
    CropRect selection;
    selection.SetRelative(IxaRectF{0.1f, 0.1f, 0.5f, 0.5f});
    doc.SetSelection(selection);
    doc.SetLastEditedDimension(DimPrintHeight);
    doc.GetSourceImage().GetTransform().SetFlipRotate(true, 90.0f);

    FilterDoc copy(doc);
    EXPECT_EQ(copy.GetOwner(), &owner);
    ASSERT_NE(copy.GetMethod(), nullptr);
    // Different pointers with equal code and settings hash mean that the method was cloned with
    // its settings, not shared.
    EXPECT_NE(copy.GetMethod(), doc.GetMethod());
    EXPECT_EQ(copy.GetMethod()->GetCode(), doc.GetMethod()->GetCode());
    EXPECT_EQ(copy.GetMethod()->GetSettingsHash(), doc.GetMethod()->GetSettingsHash());
    EXPECT_EQ(copy.GetFilename(), doc.GetFilename());
    EXPECT_EQ(copy.GetOutputPath(), doc.GetOutputPath());
    EXPECT_EQ(copy.GetOutputFormat(), "png");
    EXPECT_EQ(copy.GetFileExistsAction(), FileExistsOverwrite);
    EXPECT_TRUE(copy.GetCreateSubfolders());
    EXPECT_TRUE(copy.IsTest());
    EXPECT_EQ(copy.GetValue(DimPixelWidth), 800);
    EXPECT_EQ(copy.GetSizeMode(), AspectWidthDrives);
    EXPECT_EQ(copy.GetSourceImage().GetTransform().GetHash(), doc.GetSourceImage().GetTransform().GetHash());
    // Not taken over.
    EXPECT_TRUE(copy.GetRootFolder().GetFullPath().empty());
    EXPECT_FALSE(copy.GetSelection().isSet);
    EXPECT_EQ(copy.GetLastEditedDimension(), DimPixelWidth);

    // The copy's method is its own: changing it leaves the original alone.
    const uint32_t before = doc.GetMethod()->GetSettingsHash();
    // The setting is enabled before its value is raised, because a disabled one may not count: the
    // preview key, tested further down, ignores it.
    copy.GetMethod()->SetSettingState(1, 1);
    copy.GetMethod()->SetSettingValue(1, copy.GetMethod()->GetSettingValue(1) + 1.0f);
    EXPECT_EQ(doc.GetMethod()->GetSettingsHash(), before);

    // A copy of a document whose source failed tries the source itself.
    FilterDoc broken;
    {
        // The open is meant to fail; wxLogNull drops what is logged until the block ends.
        wxLogNull quiet;
        EXPECT_FALSE(broken.SetSource(wxString::FromUTF8(m_dir.File("missing.jpg")), wxString()));
    }
    EXPECT_TRUE(broken.HasOpenFailed());
    wxLogNull quiet;
    FilterDoc brokenCopy(broken);
    // Still false although the file is missing: the failure mark is not inherited, and asking for
    // it does not start an attempt.
    EXPECT_FALSE(brokenCopy.HasOpenFailed());
}

TEST_F(ResizeDocumentTest, ToolkitDocumentOperations)
{
    OwnerDoc owner;
    FilterDoc doc;
    doc.Modify(true);  // no owner yet: nothing to tell
    EXPECT_TRUE(doc.IsModified());
    doc.SetOwner(&owner);
    doc.Modify(false);
    // Clearing the flag is not passed on, so the count is still 0 and the next line's Modify(true)
    // is the first call the owner sees.
    EXPECT_EQ(owner.modifyCalls, 0);
    doc.Modify(true);
    EXPECT_EQ(owner.modifyCalls, 1);
    EXPECT_TRUE(owner.IsModified());

    // The document is modified at this point, yet the answer is true, which lets closing go on.
    // The toolkit's own version would ask the user first.
    EXPECT_TRUE(doc.OnSaveModified());
    // Creation succeeds without a document template and makes no view, as the next line confirms.
    EXPECT_TRUE(doc.OnCreate("whatever", 0));
    EXPECT_TRUE(doc.GetViews().empty());

    // The processor is handed to the caller, which has to delete it.
    std::unique_ptr<wxCommandProcessor> processor(doc.OnCreateCommandProcessor());
    ASSERT_TRUE(processor);
    EXPECT_NE(dynamic_cast<qmCommandProcessor*>(processor.get()), nullptr);
    // In wxWidgets a limit of -1 means that the undo history is unlimited.
    EXPECT_EQ(processor->GetMaxCommands(), -1);

    // The views are detached, neither closed nor deleted.
    DocumentView view;
    // The view lives on the stack, so a DeleteAllViews() that deleted its views, as the toolkit's
    // does, would break the test.
    view.SetDocument(&doc);
    ASSERT_EQ(doc.GetViews().size(), 1u);
    EXPECT_TRUE(doc.DeleteAllViews());
    EXPECT_TRUE(doc.GetViews().empty());
    // The document's list is empty, but the view may still hold its document pointer. Clearing it
    // keeps the view's destructor from turning to the document.
    view.SetDocument(nullptr);
}

// ---- Source ----

TEST_F(ResizeDocumentTest, SourceOpensLazilyAndRetriesOnlyAfterTheFileChanged)
{
    const std::string path = m_dir.File("later.jpg");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the document tries it.
    std::ofstream(path) << "not an image";
    FilterDoc doc;
    {
        wxLogNull quiet;
        EXPECT_FALSE(doc.SetSource(wxString::FromUTF8(path), wxString()));
    }
    EXPECT_TRUE(doc.HasOpenFailed());
    EXPECT_FALSE(doc.GetSourceImage().IsOpen());
    EXPECT_EQ(doc.GetOutputPath(), wxString::FromUTF8(path));  // the source is its own target first

    // The same file again: no new attempt (which would log the error once more). The time is the one
    // the failed attempt saw, taken before the file is rewritten: read afterwards, it is the rewrite's
    // own time, a change whenever the two writes fall into different clock ticks.
    const wxDateTime failedAt = wxFileName(wxString::FromUTF8(path)).GetModificationTime();
    MakeImage("later.jpg", 20, 10);
    // The second argument is the modification time, the one the document compares.
    wxFileName(wxString::FromUTF8(path)).SetTimes(nullptr, &failedAt, nullptr);
    // The file holds a good image by now, but its time equals that of the failed attempt, so it is
    // not tried.
    EXPECT_FALSE(doc.GetSourceImage().IsOpen());

    // A new modification time: tried again, and it opens now.
    const wxDateTime later = failedAt + wxTimeSpan::Seconds(5);
    // Five whole seconds cannot be lost in the rounding of a coarse file clock.
    wxFileName(wxString::FromUTF8(path)).SetTimes(nullptr, &later, nullptr);
    ASSERT_TRUE(doc.GetSourceImage().IsOpen());
    EXPECT_EQ(doc.GetSourceImage().GetSize(), (SourceImageSize{20, 10}));

    // Reloading reopens in full: the transform goes back to the whole image.
    doc.GetSourceImage().GetTransform().SetFlipRotate(true, 90.0f);
    EXPECT_TRUE(doc.ReloadSourceImage());
    EXPECT_FALSE(doc.GetSourceImage().GetTransform().IsFlipped());
    EXPECT_EQ(doc.GetSourceImage().GetSize(), (SourceImageSize{20, 10}));
}

TEST_F(ResizeDocumentTest, SourceAndOutputNames)
{
    FilterDoc doc;
    // The file need not exist, since the name is taken from the text alone; false means that views
    // are not notified.
    doc.SetFilename("/photos/2024/img.tif", false);
    EXPECT_EQ(doc.GetSourceName().GetFullPath(), "img.tif");

    // One leading dot is dropped and no more, so "..jpg" keeps ".jpg". The two special words are
    // recognised after that and in exact case: ".printer" is the printer, while "Printer" is an
    // ordinary file format. An empty format counts as output to a file.
    const struct {
        const char* given;
        const char* stored;
        bool toFile;
    } formats[] = {
        {".jpg", "jpg", true}, {"..jpg", ".jpg", true}, {"png", "png", true},
        {"plugin", "plugin", false}, {"Plugin", "Plugin", true}, {"", "", true},
        {"printer", "printer", false}, {".printer", "printer", false}, {"Printer", "Printer", true},
    };
    for (const auto& f : formats) {
        doc.SetOutputFormat(f.given);
        EXPECT_EQ(doc.GetOutputFormat(), f.stored) << f.given;
        EXPECT_EQ(doc.IsOutputToFile(), f.toFile) << f.given;
    }

    doc.SetOutputFile(wxFileName("/out/old/result.png"));
    doc.SetOutputFolder(wxFileName::DirName("/new/place"));
    EXPECT_EQ(doc.GetOutputPath(), "/new/place/result.png");
    // Of a name with a file part just the folder is used: "some.file" is ignored and "result.png"
    // stays.
    doc.SetOutputFolder(wxFileName("/other/dir/some.file"));
    EXPECT_EQ(doc.GetOutputPath(), "/other/dir/result.png");

    // Output to the host never "exists"; a file output does once it is there.
    const std::string existing = MakeImage("exists.jpg", 4, 4);
    doc.SetOutputFormat("");
    doc.SetOutputFile(wxFileName(wxString::FromUTF8(existing)));
    EXPECT_TRUE(doc.OutputFileExists());
    // The path is unchanged and the file is still there; the format alone turns the answer.
    doc.SetOutputFormat("plugin");
    EXPECT_FALSE(doc.OutputFileExists());

    // The host image reports the host document's name.
    ResampleJobMain host;
    host.SetHostDocumentName(wxFileName("Layer 1"));
    {
        wxLogNull quiet;
        // No host supplies an image here, so opening fails, but the document still records that
        // its input is not a file.
        EXPECT_FALSE(host.SetSource("Layer 1", "plugin"));
    }
    EXPECT_FALSE(host.IsInputFromFile());
    EXPECT_EQ(host.GetSourceName().GetFullPath(), "Layer 1");
    // With no file behind the image there is no time to report, so callers have to test the
    // wxDateTime before using it.
    EXPECT_FALSE(host.GetSourceFileTime().IsValid());
}

// The root folder is put in front of the relative path by the reader: the two together must name the
// source again, and a folder that only starts like the root is not inside it.
TEST_F(ResizeDocumentTest, PathRelativeToRootNamesTheSourceAgain)
{
    // Each folder from the root up to the shared part gives one "..". From "/a/b" to "/x/b/c"
    // nothing is shared, so two come first and then the whole of "x/b/c"; the equal "b" at the
    // same depth does not count. Whole folder names are compared, case included, which keeps
    // "/a/b" apart from "/a/bc" and "/A/b".
    const struct {
        const char* what;
        const char* root;
        const char* source;
        const char* relative;
    } cases[] = {
        {"inside the root", "/a/b", "/a/b/c/img.jpg", "c/img.jpg"},
        {"directly in the root", "/a/b", "/a/b/img.jpg", "img.jpg"},
        {"no root folder", "", "/a/b/c/img.jpg", "img.jpg"},
        {"same name at the same depth elsewhere", "/a/b", "/x/b/c/i.jpg", "../../x/b/c/i.jpg"},
        {"a folder that starts like the root", "/a/b", "/a/bc/i.jpg", "../bc/i.jpg"},
        {"above the root", "/a/b/c", "/a/i.jpg", "../../i.jpg"},
        {"case differs", "/A/b", "/a/b/i.jpg", "../../a/b/i.jpg"},
        {"the root itself is /", "/", "/a/i.jpg", "a/i.jpg"},
    };
    for (const auto& c : cases) {
        FilterDoc doc;
        doc.SetFilename(c.source, false);
        // An empty string stands for a root that was not set. The answer is then the bare file
        // name, which cannot lead back to the source, so the joining check below is left out as
        // well.
        if (*c.root)
            doc.SetRootFolder(wxFileName::DirName(c.root));
        const wxFileName relative = doc.GetPathRelativeToRoot();
        EXPECT_EQ(relative.GetFullPath(), c.relative) << c.what;
        if (*c.root) {
            // For the root "/a/b" and "../bc/i.jpg" the joined "/a/b/../bc/i.jpg" becomes
            // "/a/bc/i.jpg" once the dots are resolved.
            wxFileName joined(wxString(c.root) + "/" + relative.GetFullPath());
            joined.Normalize(wxPATH_NORM_DOTS);
            EXPECT_EQ(joined.GetFullPath(), c.source) << c.what;
        }
    }
}

TEST_F(ResizeDocumentTest, MethodsByNameAndPrivateCopies)
{
    EXPECT_EQ(FindMethodIndex("lanczos"), FindMethodIndex("LANCZOS"));
    const int64_t lanczos = FindMethodIndex("Lanczos");
    // The index is signed so that -1 can mean "not found"; it must be checked before the cast
    // below, which would turn -1 into a huge index.
    ASSERT_GE(lanczos, 0);
    EXPECT_EQ(GetMethod(uint64_t(lanczos))->GetId(), "lanczos");
    EXPECT_EQ(FindMethodIndex("no such method"), -1);
    EXPECT_EQ(FindMethodIndex(""), -1);

    FilterDoc doc;
    doc.SetMethodByIndex(lanczos);
    ASSERT_NE(doc.GetMethod(), nullptr);
    EXPECT_EQ(doc.GetMethod()->GetId(), "lanczos");
    // The document holds a clone, not the registered method, so its settings can change without
    // touching the registry's.
    EXPECT_NE(doc.GetMethod(), GetMethod(uint64_t(lanczos)));
    // Handing the document its own method keeps a valid copy.
    doc.SetMethod(doc.GetMethod());
    // A setter that released the old method before cloning its argument would read freed memory in
    // this case.
    ASSERT_NE(doc.GetMethod(), nullptr);
    EXPECT_EQ(doc.GetMethod()->GetId(), "lanczos");
    doc.SetMethod(nullptr);
    EXPECT_EQ(doc.GetMethod(), nullptr);

    UnregisterAllMethods();
    EXPECT_EQ(FindMethodIndex("lanczos"), -1);
    // The registry belongs to the whole process, so the shipped methods go back in for the tests
    // that follow.
    RegisterShippedMethods(nullptr);
}

TEST_F(ResizeDocumentTest, PreviewKeyFollowsWhatDecidesTheRender)
{
    const std::string path = MakeImage("key.jpg", 64, 48);
    // Same size as the first image, so the last check rests on which file it is and not on its
    // dimensions.
    const std::string other = MakeImage("kez.jpg", 64, 48);
    FilterDoc doc;
    Open(doc, path);
    // A reference to the document's own method: what is set through it below changes the
    // document's preview key directly.
    Filter& method = *doc.GetMethod();
    const IxaRectF source{0.0f, 0.0f, 64.0f, 48.0f};
    const IxaRect dest{0, 0, 128, 96};
    const uint32_t key = doc.GetPreviewCacheKey(source, dest);
    // Asking twice has to give the same key, or a cached preview could not be found again.
    EXPECT_EQ(doc.GetPreviewCacheKey(source, dest), key);

    const IxaRect moved{1, 0, 128, 96};
    EXPECT_NE(doc.GetPreviewCacheKey(source, moved), key) << "destination moved by one pixel";
    const IxaRect taller{0, 0, 128, 97};
    EXPECT_NE(doc.GetPreviewCacheKey(source, taller), key);

    // A disabled setting does not take part; enabling it does.
    const int64_t index = 1;  // a number setting after the unsharp-mask switch
    method.SetSettingState(index, 0);
    const uint32_t disabledKey = doc.GetPreviewCacheKey(source, dest);
    method.SetSettingValue(index, method.GetSettingValue(index) + 0.5f);
    EXPECT_EQ(doc.GetPreviewCacheKey(source, dest), disabledKey) << "disabled setting changed";
    method.SetSettingState(index, 1);
    EXPECT_NE(doc.GetPreviewCacheKey(source, dest), disabledKey) << "setting enabled";
    const uint32_t enabledKey = doc.GetPreviewCacheKey(source, dest);
    // The setting is on now, so the same step of 0.5 that left the key alone above has to move it.
    method.SetSettingValue(index, method.GetSettingValue(index) + 0.5f);
    EXPECT_NE(doc.GetPreviewCacheKey(source, dest), enabledKey) << "enabled setting changed";

    // A fresh baseline, because the method's settings have changed since the first key was taken.
    const uint32_t beforeFlip = doc.GetPreviewCacheKey(source, dest);
    doc.GetSourceImage().GetTransform().SetFlipRotate(true, 0.0f);
    EXPECT_NE(doc.GetPreviewCacheKey(source, dest), beforeFlip) << "flipped";

    // The copy has its own method and transform objects with equal contents, so equal keys mean
    // that no object address goes into the key.
    FilterDoc second(doc);
    const uint32_t sameSetup = second.GetPreviewCacheKey(source, dest);
    EXPECT_EQ(sameSetup, doc.GetPreviewCacheKey(source, dest)) << "a copy renders the same";
    second.SetFilename(wxString::FromUTF8(other), false);
    EXPECT_NE(second.GetPreviewCacheKey(source, dest), sameSetup) << "another source file";
}

// ---- A source that cannot be opened ----

TEST_F(ResizeDocumentTest, BrokenSourceHasNoOutputAndIsNotValid)
{
    const std::string garbage = m_dir.File("garbage.jpg");
    std::ofstream(garbage) << "\xFF\xD8 truncated";
    // One source is not there at all, the other exists but cannot be read; both ways of failing
    // have to give the same answers.
    const std::string sources[] = {m_dir.File("missing.jpg"), garbage};
    for (const std::string& path : sources) {
        FilterDoc doc;
        doc.SetMethodByIndex(-1);
        {
            wxLogNull quiet;
            EXPECT_FALSE(doc.SetSource(wxString::FromUTF8(path), wxString())) << path;
        }
        EXPECT_EQ(doc.GetSourceImage().GetSize(), (SourceImageSize{0, 0}));

        // With nothing set, with a percentage and with print sizes: every answer is 0, never NaN.
        for (int step = 0; step < 3; ++step) {
            // The steps add up: at step 2 the pixel width and the print width are both set.
            if (step == 1)
                doc.SetPixelWidth(UnitPixelPercent, 50);
            if (step == 2)
                doc.SetPrintWidth(UnitPrintPercent, 50);
            // Preset to values that cannot pass for an answer, so an output left unwritten shows;
            // width and height below start at 9 for the same reason.
            double values[5] = {-7, -7, -7, -7, -7};
            EXPECT_FALSE(doc.GetOutputValues(&values[0], UnitPixels, &values[1], UnitPixelPercent, &values[2],
                                             UnitInch, &values[3], UnitPrintPercent, &values[4],
                                             UnitResolutionPercent));
            // NaN is unequal to everything, so comparing with 0.0 catches it too.
            for (double v : values)
                EXPECT_EQ(v, 0.0) << path << " step " << step;
            uint32_t width = 9, height = 9;
            EXPECT_FALSE(doc.GetOutputPixelSize(width, height));
            EXPECT_EQ(width, 0u);
            EXPECT_EQ(height, 0u);
            EXPECT_FALSE(doc.IsOutputTooLarge());
            EXPECT_FALSE(doc.HasValidSettings()) << path << " step " << step;
        }

        // The settings stay as they are: nothing to compute them from.
        doc.SetSizeMode(AspectCrop);
        // The ratio reads -1.0 and is not worked out from two sizes of zero.
        EXPECT_EQ(doc.GetSourceImage().GetTransform().GetAspectRatio(), -1.0);
        SetUnitChoiceGroup(GroupPixel);
        doc.NormalizeSizeUnits();
        EXPECT_EQ(doc.GetValue(DimPrintWidth), 50);
        EXPECT_EQ(doc.GetUnit(DimPrintWidth), UnitPrintPercent);
        // The unit choice is process-wide, so it is set again for the next source and for later
        // tests.
        SetUnitChoiceGroup(GroupPixelAndLength);
    }
}

// ---- The single-image job's document ----

TEST_F(ResizeDocumentTest, JobDocumentGivesAUnitToBothSidesOfItsPair)
{
    ResampleJobMain job;
    job.SetPixelWidth(UnitPixelPercent, 50);
    EXPECT_EQ(job.GetPixelWidthUnit(), UnitPixelPercent);
    EXPECT_EQ(job.GetPixelHeightUnit(), UnitPixelPercent);
    // Sharing the unit does not count as setting the value: the height has a unit now but is still
    // unset.
    EXPECT_FALSE(job.IsSet(DimPixelHeight));
    job.SetPixelHeight(UnitNone, 40);  // no unit: both keep theirs
    EXPECT_EQ(job.GetPixelHeightUnit(), UnitPixelPercent);
    EXPECT_EQ(job.GetValue(DimPixelHeight), 40);
    job.SetPrintHeight(UnitCentimetre, 10);
    EXPECT_EQ(job.GetPrintWidthUnit(), UnitCentimetre);
    EXPECT_EQ(job.GetPrintHeightUnit(), UnitCentimetre);
    // The unit decides which width is meant: inches go to the print width, and the print height
    // changes from centimetres to inches with it.
    job.SetWidth(UnitInch, 4);  // through the overridden setter
    EXPECT_EQ(job.GetPrintHeightUnit(), UnitInch);
    EXPECT_EQ(job.GetValue(DimPrintWidth), 4);

    // The plain document changes the one side it was given; the pairing belongs to the job's
    // document.
    FilterDoc plain;
    plain.SetPixelWidth(UnitPixelPercent, 50);
    EXPECT_EQ(plain.GetPixelHeightUnit(), UnitNone);
}

}  // namespace
