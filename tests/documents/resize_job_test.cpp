/*
 * Runs saving jobs on real image files and checks what they leave behind: pixels, resolution,
 * metadata, permissions, the folder's contents, the log and the job's result. The usual path is a
 * pattern image written by ImageMagick, a document prepared by OpenNearest(), and a TestSaveJob
 * started inline through RunInline() or on a worker thread while the test waits on its atomic
 * counters. TestSaveJob's overrides are the steering points: they count reports, stop or hold a
 * run at a poll, and disturb files just before the clean-up. Further tests cover the clock and the
 * time estimate, and the last one the thread count and filter registry that jobs share across the
 * process.
 */
#include "documents/resize_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/dir.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include "foundation/threads.h"
#include "image/codecs/ixa_image_codec.h"
#include "documents/processing_settings.h"
#include "methods/gfx_filter_registry.h"
#include "methods/resize_method.h"
#include "resize_document_fixture.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"

namespace {

// Becomes wxWidgets' active log target for its lifetime and puts the earlier one back when
// destroyed, so nested captures have to end in the reverse order of their start.
class CapturedLog : public wxLog {
public:
    CapturedLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(m_previous); }
    std::string Text()
    {
        // Messages from other threads wait inside wxLog until they are flushed, so this comes
        // before the text is read.
        wxLog::FlushActive();
        return std::string(m_text.utf8_str());
    }

protected:
    // The level is dropped: a warning or a plain message fills the text just as an error does, so
    // a test that expects an empty log expects it free of them all.
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { m_text += text + "\n"; }

private:
    wxLog* m_previous;
    wxString m_text;
};

// A saving job as an owner would make it, with the hooks the tests steer.
class TestSaveJob : public ResizeSaveBase {
public:
    // The base is complete by the time this body runs, so virtual calls made by Reset() arrive at
    // the overrides below; from a base constructor they would not.
    explicit TestSaveJob(bool threaded = false) : ResizeSaveBase(threaded) { Reset(); }

    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    // The thread flag is stored before the count goes up, so a test that has seen the count rise
    // can read the flag at once.
    bool OnProgress(float, float) override
    {
        progressOnMainThread = IxaThread::IsMainThread();
        ++progressReports;
        return false;
    }
    void OnStop() override {}
    // Same order as in OnProgress(): whoever sees finishedCount reach 1 finds the thread flag
    // already set.
    void OnFinished() override
    {
        finishedOnMainThread = IxaThread::IsMainThread();
        ++finishedCount;
    }
    // Stands for the owner's stop request (the polls before it answer no); or, with waitForStop, holds
    // the worker in its first poll until the owner asks its thread to stop or lets it go on.
    bool TestDestroy() override
    {
        // With stopAfterPolls at 1 the first poll compares 1 > 1 and goes on, the second compares
        // 2 > 1 and stops. A value of 0 would stop at the first poll.
        if (stopAfterPolls >= 0)
            return ++polls > stopAfterPolls;
        if (waitForStop) {
            // Set before the wait begins, so a test that sees it knows that the worker is inside
            // its run and held there.
            reachedPoll = true;
            // The base version is called by its qualified name; a plain TestDestroy() would enter
            // this override again.
            testsupport::WaitUntil([&] { return !waitForStop || ResizeSaveBase::TestDestroy(); });
        }
        return ResizeSaveBase::TestDestroy();
    }
    // The disturbances come before the base version runs, because that is where the temporary file
    // takes the output's name or is removed. Afterwards they would have no effect on the run.
    void DoProcessCleanUp() override
    {
        // A ".part" file that vanished before the end makes the replacing rename fail.
        tempAtCleanUp = std::string(GetTempFileName().utf8_str());
        if (loseTempFile)
            std::remove(GetTempFileName().utf8_str().data());
        // Something other than a regular file takes the output's name while the job runs.
        if (fifoAtTarget) {
            const std::string output(GetOutputPath().utf8_str());
            // mkfifo() refuses a name that is taken, so an existing output goes first. For a new
            // target the removal just fails, which is fine.
            std::remove(output.c_str());
            mkfifo(output.c_str(), 0644);
        }
        ResizeSaveBase::DoProcessCleanUp();
    }

    std::atomic<int> finishedCount{0};
    std::atomic<bool> finishedOnMainThread{false};
    // Set before Start() and only read by the run, so it need not be atomic; -1 turns the counting
    // off.
    int stopAfterPolls = -1;
    int polls = 0;
    bool loseTempFile = false;
    bool fifoAtTarget = false;
    // The temporary name the run chose, kept so that it can be compared after the file is gone.
    std::string tempAtCleanUp;
    // Changed by the test while the worker is reading it, hence atomic.
    std::atomic<bool> waitForStop{false};
    std::atomic<int> progressReports{0};
    std::atomic<bool> progressOnMainThread{false};
    std::atomic<bool> reachedPoll{false};
};

// Jobs are ended through their own Delete() and not by the delete operator. Taking the base class
// pointer lets the same deleter serve saving jobs and preview jobs.
struct JobDeleter {
    void operator()(ResizeBase* job) const { job->Delete(); }
};
using JobPtr = std::unique_ptr<TestSaveJob, JobDeleter>;

// Colour samples with a pattern that shows every misplaced row or column.
pam::Image PatternImage(int width, int height)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = 3;
    image.maxval = 255;
    image.tupleType = "RGB";
    // Pixel (0, 0) gets 0, 71, 142, its right neighbour 37, 108, 179 and the one below 91, 162,
    // 233. Sums above 255 wrap: x = 7 gives 259, kept as 3. Since 37 and 91 are odd, a channel
    // repeats along a row or column after 256 pixels at the earliest.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.samples.push_back(uint8_t((x * 37 + y * 91 + c * 71) & 0xFF));
    return image;
}

// The names are sorted because wxDir gives them in no fixed order and the tests compare whole
// lists. Folders and hidden entries are included, so a leftover of that kind shows as well.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    wxDir dir(wxString::FromUTF8(folder));
    wxString name;
    for (bool more = dir.GetFirst(&name); more; more = dir.GetNext(&name))
        names.push_back(std::string(name.utf8_str()));
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path)
{
    return wxFileName::FileExists(wxString::FromUTF8(path));
}

// The exit code is not looked at: a file that identify cannot read gives text that fails the
// caller's comparison.
std::string Identify(const std::string& format, const std::string& path)
{
    return testsupport::RunTool({"identify", "-format", format, path}).out;
}

// Failures are recorded with EXPECT_, since the fatal ASSERT_ macros need a function that returns
// void. The caller therefore goes on, and its own checks meet whatever image came out.
pam::Image DecodeWithImageMagick(const std::vector<std::string>& argv)
{
    pam::Image image;
    std::string error;
    const testsupport::ToolResult result = testsupport::RunTool(argv);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(pam::Parse(result.out, image, error)) << error;
    return image;
}

class ResizeJobTest : public ResizeDocumentTest {
protected:
    void SetUp() override
    {
        ResizeDocumentTest::SetUp();
        // Registered as the application registers it, so that a document can name it as its format.
        RegisterCodec(IxaImageCodec::Create);
        // The source files are made with convert, so a missing tool is reported here and not as a
        // puzzling failure further on.
        ASSERT_TOOLS("convert");
    }

    // A colour file of the pattern at the given density, written by ImageMagick from a PPM.
    std::string MakePattern(const std::string& name, int width, int height, const std::string& units = "PixelsPerInch",
                            int density = 72)
    {
        // The intermediate file is named after the target: "src.png" is made from "src.png.ppm".
        const std::string ppm = m_dir.File(name + ".ppm");
        testsupport::WriteFileBytes(ppm, pam::FormatPnm(PatternImage(width, height)));
        const std::string path = m_dir.File(name);
        const auto result = testsupport::RunTool(
            {"convert", ppm, "-units", units, "-density", std::to_string(density), path});
        EXPECT_EQ(result.exitCode, 0);
        // Tests compare listings of this folder, so the intermediate file must not stay.
        std::remove(ppm.c_str());
        return path;
    }

    // Nearest neighbour without its sharpening, so that results are exact copies of source pixels.
    void OpenNearest(FilterDoc& doc, const std::string& source, const std::string& output, const wxString& format,
                     double percent = 200)
    {
        // An ASSERT_ in here leaves the helper, not the test, which then goes on with a partly
        // prepared document.
        ASSERT_TRUE(doc.SetSource(wxString::FromUTF8(source), wxString()));
        const int64_t index = FindMethodIndex("nn");
        ASSERT_GE(index, 0);
        doc.SetMethodByIndex(index);
        ASSERT_NE(doc.GetMethod(), nullptr);
        ASSERT_TRUE(doc.GetMethod()->SetSettingsFromText("-nousm"));
        // Percentages of the source: at 200 a 7 by 5 image becomes 14 by 10.
        doc.SetPixelWidth(UnitPixelPercent, percent);
        doc.SetPixelHeight(UnitPixelPercent, percent);
        // SetSource() makes the source its own target at first, so the real output is named after
        // that call.
        doc.SetOutputFile(wxFileName(wxString::FromUTF8(output)));
        doc.SetOutputFormat(format);
        // A new document skips existing files; tests of the other policies change this after the
        // helper returns.
        doc.SetFileExistsAction(FileExistsOverwrite);
    }

    // Runs a job inline and answers its result; OnFinished must come exactly once.
    bool RunInline(FilterDoc& doc, TestSaveJob* job = nullptr)
    {
        // Holds a job made here until its result has been read. A job handed in stays the
        // caller's, who can look at it afterwards; it must not have finished a run before, because
        // the count below has to be exactly 1.
        JobPtr own;
        if (!job) {
            own.reset(new TestSaveJob(false));
            job = own.get();
        }
        // 0 says that the job was started, not that it went well: a start without a document
        // answers 0 too. Success is told by GetResult().
        EXPECT_EQ(job->Start(&doc, nullptr), 0);
        EXPECT_EQ(job->finishedCount, 1);
        EXPECT_TRUE(job->finishedOnMainThread);
        return job->GetResult();
    }
};

// ---- Main path ----

TEST_F(ResizeJobTest, NearestTwiceWritesTheSampledImageWithItsResolution)
{
    struct Case {
        const char* what;
        const char* source;
        const char* units;
        int density;
        const char* output;
        bool threaded;
        const char* expectedUnits;  // as identify's %U says
    };
    // An empty expectedUnits leaves the unit check out for that case.
    const Case cases[] = {
        {"TIFF inline, pixels per inch", "a.tif", "PixelsPerInch", 72, "a_out.tif", false, "PixelsPerInch"},
        {"PNG inline", "p.png", "PixelsPerInch", 96, "p_out.png", false, ""},
        {"TIFF threaded, pixels per cm keep their unit", "b.tif", "PixelsPerCentimeter", 40, "b_out.tif", true,
         "PixelsPerCentimeter"},
        {"bottom-up BMP comes out upright", "c.png", "PixelsPerInch", 150, "c_out.bmp", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sides differ, so swapped ones would show. The doubled width also tests row padding:
        // 14 pixels at 24 bits take 42 bytes, which a BMP row has to fill up to 44.
        const std::string source = MakePattern(c.source, 7, 5, c.units, c.density);
        const std::string output = m_dir.File(c.output);
        FilterDoc doc;
        OpenNearest(doc, source, output, "");
        doc.SetOutputFormat(wxFileName(wxString::FromUTF8(output)).GetExt());
        double resolution = 0;
        const SizeUnit unit = std::string(c.units) == "PixelsPerCentimeter" ? UnitPixelsPerCm : UnitPixelsPerInch;
        // Asked in the unit the source was tagged with, so the number can be compared with
        // identify's answer without converting.
        ASSERT_TRUE(doc.GetOutputResolution(&resolution, unit));

        JobPtr job(new TestSaveJob(c.threaded));
        if (c.threaded) {
            ASSERT_EQ(job->Start(&doc, nullptr), 0);
            // The owner's main thread keeps its event loop going while the worker runs.
            std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
            ASSERT_TRUE(loop);
            // Makes the loop the active one for this scope; it has to be in place before events
            // are dispatched.
            wxEventLoopActivator active(loop.get());
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                // Waits briefly for an event and then returns, so the finished count is looked at
                // even when nothing arrives.
                loop->DispatchTimeout(10);
                return job->finishedCount.load() == 1;
            }));
            // In a threaded run OnFinished() is called by the worker, so an owner's override must
            // not assume the main thread.
            EXPECT_FALSE(job->finishedOnMainThread);
        } else {
            ASSERT_EQ(job->Start(&doc, nullptr), 0);
            EXPECT_EQ(job->finishedCount, 1);
        }
        ASSERT_TRUE(job->GetResult());
        EXPECT_FALSE(job->IsAborted());
        EXPECT_FALSE(Exists(output + ".part"));

        const pam::Image ours = DecodeWithImageMagick({"convert", output, "ppm:-"});
        // -sample picks source pixels without mixing them, as nearest neighbour does. At exactly
        // 200 percent a pixel becomes a 2 by 2 block in both images, so the samples can be
        // compared for equality.
        const pam::Image sampled = DecodeWithImageMagick({"convert", source, "-sample", "200%", "ppm:-"});
        EXPECT_EQ(ours.width, 14);
        EXPECT_EQ(ours.height, 10);
        EXPECT_TRUE(ours.samples == sampled.samples);
        if (*c.expectedUnits) {
            EXPECT_EQ(Identify("%U", output), c.expectedUnits);
        }
        if (std::string(c.output).find(".bmp") == std::string::npos) {
            const auto stated = testsupport::RunTool({"identify", "-units", c.units, "-format", "%x %y", output}).out;
            double x = 0, y = 0;
            ASSERT_EQ(std::sscanf(stated.c_str(), "%lf %lf", &x, &y), 2) << stated;
            // The tolerance allows for rounding in the file. PNG keeps whole pixels per metre: 96
            // per inch is about 3779.5, and a stored 3780 reads back as 96.01.
            EXPECT_NEAR(x, resolution, 0.05);
            EXPECT_NEAR(y, resolution, 0.05);
        }
    }
}

// ---- File safety ----

TEST_F(ResizeJobTest, FilePoliciesKeepExistingFilesSafe)
{
    const std::string source = MakePattern("photo_src.png", 6, 4);
    const std::string existing = MakePattern("photo.png", 3, 3);
    const std::string existingBytes = testsupport::ReadFileBytes(existing);

    {
        SCOPED_TRACE("skip: the existing output stays byte for byte, nothing else is made");
        FilterDoc doc;
        OpenNearest(doc, source, existing, "png");
        doc.SetFileExistsAction(FileExistsSkip);
        const auto before = ListFolder(m_dir.path());
        // A skipped run answers false like a failed one, so the result alone does not tell the two
        // apart.
        EXPECT_FALSE(RunInline(doc));
        EXPECT_EQ(testsupport::ReadFileBytes(existing), existingBytes);
        EXPECT_EQ(ListFolder(m_dir.path()), before);
    }
    {
        SCOPED_TRACE("unique name: photo.png and photo1.png exist, photo2.png is written and kept");
        MakePattern("photo1.png", 2, 2);
        FilterDoc doc;
        OpenNearest(doc, source, existing, "png");
        doc.SetFileExistsAction(FileExistsUnique);
        EXPECT_TRUE(RunInline(doc));
        // The name that was found is written back into the document, which is how an owner learns
        // where the picture went.
        EXPECT_EQ(doc.GetOutputFile().GetFullName(), "photo2.png");
        EXPECT_EQ(Identify("%w %h", m_dir.File("photo2.png")), "12 8");
        EXPECT_EQ(testsupport::ReadFileBytes(existing), existingBytes);
    }
    {
        SCOPED_TRACE("overwrite: the existing file is replaced by the new image and keeps its permissions");
        const std::string target = MakePattern("replace.png", 3, 3);
        // 0640 differs from the 0644 that a new file gets under the common umask 022, so a
        // replacement that did not take over the permissions would show.
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        FilterDoc doc;
        OpenNearest(doc, source, target, "png");
        EXPECT_TRUE(RunInline(doc));
        EXPECT_EQ(Identify("%w %h", target), "12 8");
        struct stat info {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        // The mask removes the file type from st_mode and leaves the permission bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_FALSE(Exists(target + ".part"));
    }
    {
        SCOPED_TRACE("the source itself is overwritten in place and stays a valid image");
        const std::string inPlace = MakePattern("inplace.png", 5, 3);
        FilterDoc doc;
        // Source and output are one path. The image is written to a temporary file that takes the
        // name at the end, so the source can be read while the output is being made.
        OpenNearest(doc, inPlace, inPlace, "png");
        EXPECT_TRUE(RunInline(doc));
        EXPECT_EQ(Identify("%w %h", inPlace), "10 6");
        const pam::Image ours = DecodeWithImageMagick({"convert", inPlace, "ppm:-"});
        // The source has been replaced by now, so the expected picture is made anew from the same
        // pattern.
        pam::Image expected = PatternImage(5, 3);
        testsupport::WriteFileBytes(m_dir.File("expected.ppm"), pam::FormatPnm(expected));
        const pam::Image sampled =
            DecodeWithImageMagick({"convert", m_dir.File("expected.ppm"), "-sample", "200%", "ppm:-"});
        std::remove(m_dir.File("expected.ppm").c_str());
        EXPECT_TRUE(ours.samples == sampled.samples);
        EXPECT_FALSE(Exists(inPlace + ".part"));
    }
}

// A unique name passes over whatever holds a name, not only regular files: a FIFO and a folder are
// left as they are and the picture goes under the next free name.
TEST_F(ResizeJobTest, AUniqueNamePassesOverAFifoAndAFolder)
{
    const std::string source = MakePattern("pipe_src.png", 6, 4);
    const std::string fifo = m_dir.File("pipe.png");
    // Opening a FIFO to read waits for a writer, so a job that looked at the name by opening it
    // would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("pipe1.png")));
    FilterDoc doc;
    OpenNearest(doc, source, fifo, "png");
    doc.SetFileExistsAction(FileExistsUnique);
    EXPECT_TRUE(RunInline(doc));
    // "pipe.png" is the FIFO and "pipe1.png" the folder, so the next number is the first free
    // name.
    EXPECT_EQ(doc.GetOutputFile().GetFullName(), "pipe2.png");
    EXPECT_EQ(Identify("%w %h", m_dir.File("pipe2.png")), "12 8");
    struct stat info {};
    // lstat() does not follow links, so this shows that the name itself is still the FIFO.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.File("pipe1.png")));

    SCOPED_TRACE("skip: a FIFO under the name is skipped like a file");
    FilterDoc skipped;
    OpenNearest(skipped, source, fifo, "png");
    skipped.SetFileExistsAction(FileExistsSkip);
    EXPECT_FALSE(RunInline(skipped));
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ResizeJobTest, PartFilesTheJobDidNotMakeAreNeverTouched)
{
    const std::string source = MakePattern("src.png", 6, 4);
    // Large enough that the method looks at the abort test at all.
    const std::string large = MakePattern("large.png", 120, 90);
    struct Case {
        const char* what;
        const char* output;
        int occupied;           // temporary names held by the user's files, ".part" first
        bool linkToPrecious;    // ".part" is a link to another file of the user's, not a file itself
        bool targetExists;
        bool abort;
        const char* usedTemp;   // the temporary file the run made; null: none
        const char* message;    // part of the logged error; null: no message
    };
    const Case cases[] = {
        {"a foreign .part beside a new target", "pp.png", 1, false, false, false, "pp.png.1.part", nullptr},
        {"foreign .part and .1.part beside an existing target", "pq.png", 2, false, true, false, "pq.png.2.part",
         nullptr},
        {".part is a link to another file", "pl.png", 1, true, false, false, "pl.png.1.part", nullptr},
        {"an aborted run with a foreign .part", "pa.png", 1, false, true, true, "pa.png.1.part", nullptr},
        {"every temporary name taken", "pf.png", 1000, false, false, false, nullptr, "Unable to create the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = m_dir.File(c.output);
        std::vector<std::pair<std::string, std::string>> precious;
        // Number 0 is "pp.png.part" and number 1 "pp.png.1.part". With 1000 occupied the names run
        // up to ".999.part"; the case that holds them all expects the job to give up.
        for (int n = 0; n < c.occupied; ++n) {
            const std::string name = n == 0 ? output + ".part" : output + "." + std::to_string(n) + ".part";
            precious.emplace_back(name, "precious " + std::to_string(n) + "\n");
        }
        if (c.linkToPrecious) {
            const std::string elsewhere = m_dir.File(std::string("elsewhere_") + c.output);
            // The link is made while its target does not exist yet, which symlink() allows; the
            // loop below writes the target.
            ASSERT_EQ(symlink(elsewhere.c_str(), precious[0].first.c_str()), 0);
            // From here on the guarded file is the link's target: a job that wrote through the
            // link would change it, and that would show in the comparison.
            precious[0].first = elsewhere;
        }
        for (const auto& file : precious)
            testsupport::WriteFileBytes(file.first, file.second);
        if (c.targetExists)
            MakePattern(c.output, 3, 3);
        const std::string targetBytes = c.targetExists ? testsupport::ReadFileBytes(output) : std::string();
        // Taken after the user's files, the link and an existing target are in place, so whatever
        // differs later comes from the run.
        auto expectedFolder = ListFolder(m_dir.path());

        CapturedLog log;
        FilterDoc doc;
        // An abort needs a run long enough to be polled twice. At 1000 percent, 120 by 90 becomes
        // 1200 by 900, more than a million pixels.
        if (c.abort)
            OpenNearest(doc, large, output, "png", 1000);
        else
            OpenNearest(doc, source, output, "png");
        JobPtr job(new TestSaveJob(false));
        // 1 lets the first poll pass and stops at the second, when the temporary file is already
        // there to be cleaned up.
        job->stopAfterPolls = c.abort ? 1 : -1;
        const bool succeeds = !c.abort && !c.message;
        EXPECT_EQ(RunInline(doc, job.get()), succeeds);

        for (const auto& file : precious)
            EXPECT_EQ(testsupport::ReadFileBytes(file.first), file.second) << file.first;
        if (c.usedTemp) {
            EXPECT_EQ(job->tempAtCleanUp, m_dir.File(c.usedTemp));
        }
        if (succeeds) {
            EXPECT_EQ(Identify("%w %h", output), "12 8");
            // An existing target is in the list already; a new one is added, and sorting puts it
            // where ListFolder() will have it.
            if (!c.targetExists) {
                expectedFolder.push_back(c.output);
                std::sort(expectedFolder.begin(), expectedFolder.end());
            }
        } else if (c.targetExists) {
            EXPECT_EQ(testsupport::ReadFileBytes(output), targetBytes);
        }
        // Only the run's own temporary file is gone; a new target stays only after success.
        EXPECT_EQ(ListFolder(m_dir.path()), expectedFolder);
        const std::string text = log.Text();
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        } else {
            // Covers the aborted case too: stopping a run is not reported as an error.
            EXPECT_TRUE(text.empty()) << text;
        }
    }
}

TEST_F(ResizeJobTest, FailedRunsLeaveNoFilesAndSayWhy)
{
    const std::string source = MakePattern("src.png", 6, 4);
    const std::string garbage = m_dir.File("garbage.png");
    testsupport::WriteFileBytes(garbage, "\x89PNG\r\n\x1a\n but nothing after the signature");
    std::string truncated = testsupport::ReadFileBytes(MakePattern("whole.png", 64, 64));
    // Cutting the file in half leaves its beginning whole, so the damage is of another kind than
    // in the garbage file. The same bytes later replace a source that is already open.
    truncated.resize(truncated.size() / 2);
    testsupport::WriteFileBytes(m_dir.File("truncated.png"), truncated);
    std::remove(m_dir.File("whole.png").c_str());
    const std::string later = MakePattern("later.png", 64, 64);

    struct Case {
        const char* what;
        std::string source;
        std::string output;
        const char* format;
        const char* message;  // part of the logged error; null: any message
        bool damageAfterOpen;
        // These defaults let a case leave the size out unless the size is what it tests.
        SizeUnit unit = UnitPixelPercent;
        double width = 200;
        double height = 200;
    };
    // Made before the loop because two cases aim at it; the first must leave it unchanged for the
    // second.
    const std::string kept = MakePattern("kept.png", 3, 3);
    const Case cases[] = {
        {"output folder missing", source, m_dir.File("missing/out.png"), "png", "Unable to create the file", false},
        {"no codec writes the format", source, m_dir.File("out.xyz"), "xyz",
         "Unable to find a suitable codec for format 'xyz'", false},
        {"corrupt input", garbage, m_dir.File("from_garbage.png"), "png", "Could not open file", false},
        {"truncated input", m_dir.File("truncated.png"), m_dir.File("from_truncated.png"), "png",
         "Could not open file", false},
        {"input damaged after opening", later, m_dir.File("from_later.png"), "png", "Could not open file", true},
        // The in-memory format takes rows and writes nothing: as a file it would be empty.
        {"the in-memory format as a new file", source, m_dir.File("out.ixaimage"), "ixaimage",
         "Unable to find a suitable codec for format 'ixaimage'", false},
        {"the in-memory format over an existing file", source, kept, "ixaimage",
         "Unable to find a suitable codec for format 'ixaimage'", false},
        {"an output of no pixels", source, m_dir.File("empty.png"), "png", "The output size is empty.", false,
         UnitPixels, 0, 0},
        {"an output of no columns over an existing file", source, kept, "png", "The output size is empty.", false,
         UnitPixels, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = ListFolder(m_dir.path());
        const std::string outputBytes = Exists(c.output) ? testsupport::ReadFileBytes(c.output) : std::string();
        CapturedLog log;
        FilterDoc doc;
        // Not done through OpenNearest(), whose ASSERT_ would fail on the sources that are meant
        // to be unreadable.
        const bool opened = doc.SetSource(wxString::FromUTF8(c.source), wxString());
        if (c.damageAfterOpen) {
            // The file changes under the open document: the job's decoding finds the damage.
            ASSERT_TRUE(opened);
            testsupport::WriteFileBytes(c.source, truncated);
            // Five minutes ahead, so the new modification time differs from the old one even if
            // both writes fall into the same clock tick.
            const wxDateTime later = wxDateTime::Now() + wxTimeSpan::Minutes(5);
            ASSERT_TRUE(wxFileName(wxString::FromUTF8(c.source)).SetTimes(&later, &later, nullptr));
        }
        doc.SetMethodByIndex(FindMethodIndex("nn"));
        doc.SetPixelWidth(c.unit, c.width);
        doc.SetPixelHeight(c.unit, c.height);
        doc.SetOutputFile(wxFileName(wxString::FromUTF8(c.output)));
        doc.SetOutputFormat(c.format);
        doc.SetFileExistsAction(FileExistsOverwrite);
        const bool result = RunInline(doc);
        const std::string text = log.Text();
        EXPECT_FALSE(result);
        EXPECT_FALSE(text.empty());
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        EXPECT_EQ(ListFolder(m_dir.path()), before);
        // No bytes means that there was no output before the run; the folder comparison above
        // already covers that case.
        if (!outputBytes.empty()) {
            EXPECT_EQ(testsupport::ReadFileBytes(c.output), outputBytes);
        }
    }

    {
        SCOPED_TRACE("a job started without a document");
        CapturedLog log;
        JobPtr job(new TestSaveJob(false));
        // Called directly because RunInline() takes a reference. The run still goes through its
        // end: OnFinished() comes once, and the result and the log tell of the failure.
        EXPECT_EQ(job->Start(nullptr, nullptr), 0);
        EXPECT_EQ(job->finishedCount, 1);
        EXPECT_FALSE(job->GetResult());
        EXPECT_NE(log.Text().find("Unknown error: no document"), std::string::npos);
    }

    // A folder the process may not write to (meaningless for root, who writes anywhere).
    if (geteuid() != 0) {
        const std::string locked = m_dir.File("locked");
        // Mode 0555 lets the folder be listed and entered but no file be made in it.
        ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
        CapturedLog log;
        FilterDoc doc;
        OpenNearest(doc, source, locked + "/out.png", "png");
        EXPECT_FALSE(RunInline(doc));
        EXPECT_NE(log.Text().find("Unable to create the file"), std::string::npos);
        EXPECT_TRUE(ListFolder(locked).empty());
        chmod(locked.c_str(), 0755);
    }
}

TEST_F(ResizeJobTest, AbortedOrUnfinishedRunsLeaveTargetsAsTheyWere)
{
    const std::string source = MakePattern("src.png", 120, 90);
    const std::string existing = MakePattern("existing.png", 3, 3);
    const std::string existingBytes = testsupport::ReadFileBytes(existing);
    struct Case {
        const char* what;
        std::string output;
        bool loseTempFile;  // the final rename fails
        const char* message;
    };
    const Case cases[] = {
        {"abort over an existing file", existing, false, nullptr},
        {"abort with a new target", m_dir.File("new.png"), false, nullptr},
        {"failed rename over an existing file", existing, true, "Unable to rename"},
        {"failed rename with a new target", m_dir.File("new.png"), true, "Unable to rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = ListFolder(m_dir.path());
        CapturedLog log;
        FilterDoc doc;
        // 120 by 90 at 1000 percent is 1200 by 900, or 1080000 pixels, so the run reaches its
        // second poll long before it is done.
        OpenNearest(doc, source, c.output, "png", 1000);
        JobPtr job(new TestSaveJob(false));
        job->loseTempFile = c.loseTempFile;
        // The kernel methods look at the abort test every 64000 pixels; the second look stops the run.
        job->stopAfterPolls = c.loseTempFile ? -1 : 1;
        EXPECT_FALSE(RunInline(doc, job.get()));
        // A failed rename is a failure and not an abort; both answer false, and IsAborted() tells
        // them apart.
        EXPECT_EQ(job->IsAborted(), !c.loseTempFile);
        EXPECT_EQ(ListFolder(m_dir.path()), before);
        EXPECT_EQ(testsupport::ReadFileBytes(existing), existingBytes);
        const std::string text = log.Text();
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        } else {
            EXPECT_TRUE(text.empty()) << text;
        }
    }
}

// The output's name is looked at again just before the rename: a FIFO that took it while the job ran
// stays a FIFO, and the run fails without leaving its temporary file.
TEST_F(ResizeJobTest, AnOutputThatTurnedIntoAFifoIsNotReplaced)
{
    const std::string source = MakePattern("src.png", 6, 4);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an existing file" : "a new name");
        const std::string name = existed ? "was_file.png" : "was_new.png";
        const std::string output = m_dir.File(name);
        if (existed)
            MakePattern(name, 3, 3);
        std::vector<std::string> expected = ListFolder(m_dir.path());
        // The FIFO stays, so a new name joins the expected list. Over an existing file the name is
        // listed already.
        if (!existed)
            expected.push_back(name);
        std::sort(expected.begin(), expected.end());

        CapturedLog log;
        FilterDoc doc;
        OpenNearest(doc, source, output, "png");
        JobPtr job(new TestSaveJob(false));
        job->fifoAtTarget = true;
        EXPECT_FALSE(RunInline(doc, job.get()));
        struct stat info {};
        ASSERT_EQ(lstat(output.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(ListFolder(m_dir.path()), expected);
        const std::string text = log.Text();
        // The message carries the full path, so the whole sentence can be searched for.
        const std::string message = "Unable to write '" + output + "': it exists and is not a regular file.";
        EXPECT_NE(text.find(message), std::string::npos) << text;
    }
}

// ---- Metadata and colour ----

std::string SrgbProfileBytes()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // With no buffer, Little CMS just reports the size needed; the second call fills a string of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST_F(ResizeJobTest, MetadataAndProfileReachTheOutput)
{
    // Needed by this test and not by the others here, so it is asked for on the spot and not in
    // SetUp().
    ASSERT_TOOLS("exiv2");
    const std::string icc = m_dir.File("srgb.icc");
    testsupport::WriteFileBytes(icc, SrgbProfileBytes());
    for (const char* extension : {"jpg", "tif"}) {
        SCOPED_TRACE(extension);
        const std::string plain = MakePattern(std::string("plain.") + extension, 8, 6);
        const std::string source = m_dir.File(std::string("tagged.") + extension);
        ASSERT_EQ(testsupport::RunTool({"convert", plain, "-profile", icc, source}).exitCode, 0);
        // One entry each for Exif, IPTC and XMP, since a format stores the three separately and
        // one could be lost while the others arrive.
        ASSERT_EQ(testsupport::RunTool({"exiv2", "-M", "set Exif.Image.Artist Magnora Tester", "-M",
                                        "set Iptc.Application2.Caption A caption", "-M",
                                        "set Xmp.dc.title A title", "mo", source})
                      .exitCode,
                  0);
        const std::string output = m_dir.File(std::string("tagged_out.") + extension);
        FilterDoc doc;
        OpenNearest(doc, source, output, extension);
        ASSERT_TRUE(RunInline(doc));

        EXPECT_NE(testsupport::RunTool({"exiv2", "-pa", output}).out.find("Magnora Tester"), std::string::npos);
        EXPECT_NE(testsupport::RunTool({"exiv2", "-pi", output}).out.find("A caption"), std::string::npos);
        EXPECT_NE(testsupport::RunTool({"exiv2", "-px", output}).out.find("A title"), std::string::npos);
        // Read back from the tagged source and not from the .icc file, so whatever convert does
        // when embedding or extracting is the same on both sides.
        const std::string sourceProfile = testsupport::RunTool({"convert", source, "icc:-"}).out;
        // An ICC header alone takes 128 bytes, so a longer answer is more than a header and the
        // next check cannot pass on two empty ones.
        ASSERT_GT(sourceProfile.size(), 128u);
        EXPECT_EQ(testsupport::RunTool({"convert", output, "icc:-"}).out, sourceProfile);
        EXPECT_EQ(Identify("%w %h", output), "16 12");
    }
}

// ---- Remaining time, pause, abort ----

TEST_F(ResizeJobTest, RemainingTimeFollowsTheMeanRate)
{
    JobPtr job(new TestSaveJob(false));
    struct Reading {
        int64_t timeMs;
        double progress;
        int64_t expected;
    };
    // The first reading only starts the samples; the rate 20000 lands at index 1 (odd: the mean stays
    // empty), then at index 2, where the mean is made. Readings without time or progress between them
    // give no estimate; the later ones use the mean of every rate so far.
    const Reading readings[] = {{0, 0.0, 0},        {10000, 0.5, 0},      {15000, 0.75, 6000},
                                {15000, 0.75, 0},   {16000, 0.75, 0},     {18500, 0.875, 3500},
                                {19750, 0.9375, 2250}, {20000, 0.937501, 0}};
    // The order matters, as the job remembers earlier readings. At a rate of 20000 ms for the
    // whole run, the last quarter takes 5000 and 6000 is expected: 1000 ms are added. In the same
    // way 2500 becomes 3500 and 1250 becomes 2250. The final reading advances by a millionth, too
    // little for an estimate.
    for (const Reading& r : readings)
        EXPECT_EQ(job->EstimateRemainingMs(r.timeMs, r.progress), r.expected) << r.timeMs;
    // Without a method clone there is nothing to estimate.
    EXPECT_EQ(job->GetRemainingMs(), 0);
}

TEST_F(ResizeJobTest, PauseHoldsTheClockAndAbortTurnsTheResult)
{
    JobPtr job(new TestSaveJob(false));
    job->Pause();
    // Pausing twice must not ask for two resumes: the single Resume() below has to set the clock
    // going again.
    job->Pause();
    EXPECT_TRUE(job->IsPaused());
    const int64_t held = job->GetElapsedMs();
    // Watches for a while and does not compare just once, because a clock that still ran could
    // show the same millisecond twice.
    EXPECT_TRUE(testsupport::StaysFalse([&] { return job->GetElapsedMs() != held; }));
    job->Resume();
    EXPECT_FALSE(job->IsPaused());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return job->GetElapsedMs() > held; }));

    // After a successful run an abort still turns the result; a second abort changes nothing.
    const std::string source = MakePattern("src.png", 4, 4);
    FilterDoc doc;
    OpenNearest(doc, source, m_dir.File("out.png"), "png");
    ASSERT_TRUE(RunInline(doc, job.get()));
    // The run is over, so nothing is left to stop; the call only changes what GetResult() and
    // IsAborted() answer.
    job->Abort();
    EXPECT_FALSE(job->GetResult());
    EXPECT_TRUE(job->IsAborted());
    job->Abort();
    EXPECT_FALSE(job->GetResult());
    // The method clone of the run stays readable until the shut-down.
    ASSERT_NE(job->GetMethodClone(), nullptr);
    EXPECT_FLOAT_EQ(job->GetMethodClone()->GetPassProgress(), 1.0f);
}

TEST_F(ResizeJobTest, ThreadedAbortStopsTheWorkerAndCleansUp)
{
    const std::string source = MakePattern("src.png", 200, 150);
    const std::string output = m_dir.File("big.png");
    FilterDoc doc;
    OpenNearest(doc, source, output, "png", 2000);
    const auto before = ListFolder(m_dir.path());
    JobPtr job(new TestSaveJob(true));
    // Set before Start(), so the worker's first poll is certain to see it.
    job->waitForStop = true;
    ASSERT_EQ(job->Start(&doc, nullptr), 0);
    // A plain wait is enough: the worker sets reachedPoll itself, without help from an event loop.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return job->reachedPoll.load(); }));
    job->Abort();  // resumes, stops and waits for the worker, which still ends its run
    // Abort() has waited for the worker, so the count is final and can be read straight away.
    EXPECT_EQ(job->finishedCount, 1);
    EXPECT_FALSE(job->GetResult());
    EXPECT_TRUE(job->IsAborted());
    EXPECT_EQ(ListFolder(m_dir.path()), before);
}

TEST_F(ResizeJobTest, TimerReportsProgressOnTheMainThreadWhileTheWorkerRuns)
{
    const std::string source = MakePattern("src.png", 100, 80);
    FilterDoc doc;
    OpenNearest(doc, source, m_dir.File("timed.png"), "png", 1000);
    JobPtr job(new TestSaveJob(true));
    job->waitForStop = true;
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    // Joins waiting with dispatching. The timer's reports are delivered through this thread's
    // event loop, so a wait that did not dispatch would see none.
    auto pumpUntil = [&](auto done) {
        return testsupport::WaitUntil([&] {
            loop->DispatchTimeout(10);
            return done();
        });
    };
    ASSERT_EQ(job->Start(&doc, nullptr), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return job->reachedPoll.load(); }));
    // The worker is held inside its method run: the timer's reports come while it waits.
    ASSERT_TRUE(pumpUntil([&] { return job->progressReports.load() >= 1; }));
    EXPECT_TRUE(job->progressOnMainThread);
    // Ends the worker's wait in TestDestroy() without a stop request, so the method runs on to a
    // normal end.
    job->waitForStop = false;
    ASSERT_TRUE(pumpUntil([&] { return job->finishedCount.load() == 1; }));
    EXPECT_TRUE(job->GetResult());
    // After the method returned the timer reports nothing more.
    const int reports = job->progressReports;
    // The loop is kept going during the watch; without dispatching, a late report could not arrive
    // and the check would prove nothing.
    EXPECT_TRUE(testsupport::StaysFalse([&] {
        loop->DispatchTimeout(10);
        return job->progressReports.load() != reports;
    }, 600));
    EXPECT_EQ(Identify("%w %h", m_dir.File("timed.png")), "1000 800");
}

// A job without a file, as the preview makes one.
class TestPreviewJob : public ResizeBase {
public:
    TestPreviewJob() : ResizeBase(false, false) {}

    void DoProcessCleanUp() override {}
    bool UsePreviewCache() override { return true; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
};

// Every job holds the engine's filter registry for its life, and a new job hands the engine its thread
// count: the preview's, then for a saving job the save count; 0 (one per processor) becomes -1.
TEST(ResizeJobEngineTest, JobsHoldTheFilterRegistryAndSetTheEngineThreadCount)
{
    // These three values belong to the process, so they are read first and put back at the end.
    const int32_t previousPreview = GetPreviewThreadCount(), previousSave = GetSaveThreadCount();
    const int32_t previousEngine = GetEngineThreadCount();
    const struct {
        int32_t previewThreads, saveThreads, previewEngine, saveEngine;
    } cases[] = {{0, 0, -1, -1}, {3, 8, 3, 8}, {2, 0, 2, -1}, {0, 1, -1, 1}};
    // The rounds expect the count to fall back to 0, which makes sense only if no other job holds
    // the registry at the start.
    ASSERT_EQ(GetGfxFilterCount(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.previewThreads) + " preview, " + std::to_string(c.saveThreads) + " save");
        SetPreviewThreadCount(c.previewThreads);
        SetSaveThreadCount(c.saveThreads);
        // Made before the saving job, so both hand-overs can be seen: with 3 and 8 the engine
        // reads 3 now and 8 after the second job, with 0 and 1 it reads -1 and then 1.
        std::unique_ptr<TestPreviewJob, JobDeleter> preview(new TestPreviewJob);
        EXPECT_EQ(GetEngineThreadCount(), c.previewEngine);
        EXPECT_EQ(GetGfxFilterCount(), 8);
        EXPECT_NE(preview->GetGfxFilterRegistry(), nullptr);
        JobPtr save(new TestSaveJob);
        EXPECT_EQ(GetEngineThreadCount(), c.saveEngine);
        EXPECT_NE(save->GetGfxFilterRegistry(), nullptr);
        // The jobs go one at a time to show that the registry is emptied with its last holder and
        // not with its first.
        preview.reset();
        EXPECT_EQ(GetGfxFilterCount(), 8) << "the saving job still holds it";
        save.reset();
        EXPECT_EQ(GetGfxFilterCount(), 0);
    }
    SetPreviewThreadCount(previousPreview);
    SetSaveThreadCount(previousSave);
    // The engine's count is a value of its own that the jobs have changed, so it is restored
    // besides the two settings it was taken from.
    SetEngineThreadCount(previousEngine);
}

}  // namespace
