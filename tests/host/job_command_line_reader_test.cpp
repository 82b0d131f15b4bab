// Applying job command lines to resize documents: the result codes and aspect modes of option sets,
// the output file and format rules, reuse of the application's parser, and the round trip through the
// writer for paths with blanks, quotes and backslashes.
#include "documents/job_command_line_reader.h"

#include "app/app_startup.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/image_caches.h"
#include "documents/job_command_line.h"
#include "documents/job_parser.h"
#include "documents/output_size_settings.h"
#include "documents/resize_document.h"
#include "documents/size_value_text.h"
#include "foundation/size_units.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/log.h>

#include <cstdio>
#include <string>

namespace {

// Gives each test a job environment, a temporary folder of its own and helpers that put images and
// folders with chosen names into it. A test builds a command line around such a file, passes it to
// ApplyJobCommandLine with a fresh FilterDoc, and checks the result code and then the document's
// getters; the round-trip tests also write the document back with ToCommandLine. The parser, the
// job environment and a few limits are process-wide, so the destructor releases or resets them
// before the next test starts.
class JobCommandLineReaderTest : public ::testing::Test {
protected:
    // Members are constructed in the order of their declaration, before this body runs, so the
    // settings keys already exist when the job environment is set up.
    JobCommandLineReaderTest()
        : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        InitJobEnvironment();
    }
    // This body runs while the members are still alive, so the parser and the environment are
    // released before the settings keys and the folders go. The three calls after that set values
    // through free functions. No member would put these back, and a change made by one test would
    // otherwise reach the next.
    ~JobCommandLineReaderTest() override
    {
        ReleaseJobParser();
        ReleaseJobEnvironment();
        SetMaxOutputSize(30000);
        GetCachedImageList().SetMaxBytes(CachedImageList::kDefaultMaxBytes);
        SetUnitChoiceGroup(GroupPixelAndLength);
    }

    // A gray JPEG of width x height at dpi, made under a plain name and then renamed, so that names
    // ImageMagick would read as its own syntax reach the disk unchanged.
    std::string MakeImage(const std::string& name, int width = 200, int height = 100, int dpi = 300)
    {
        // Each call uses this same intermediate name. The rename below takes it away again, so one
        // test can make several images in turn.
        const std::string plain = m_dir.File("plain.jpg");
        // The "jpg:" prefix fixes the output format for ImageMagick. With the default arguments
        // the picture is 200 x 100 pixels at 300 dpi, and the expected sizes and crops in the
        // tests are worked out from these numbers.
        const auto made = testsupport::RunTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                                "xc:gray50", "-units", "PixelsPerInch", "-density",
                                                std::to_string(dpi), "jpg:" + plain});
        // EXPECT is used since ASSERT needs a function that returns void. After a failure the
        // helper therefore still returns a path, and the test goes on with a file that may not
        // exist.
        EXPECT_EQ(made.exitCode, 0);
        const std::string path = m_dir.File(name);
        EXPECT_EQ(std::rename(plain.c_str(), path.c_str()), 0) << path;
        return path;
    }
    std::string MakeFolder(const std::string& name)
    {
        const std::string path = m_dir.File(name);
        // The full flag creates missing parents too, so "root/deep" takes one call, and a folder
        // that is already there is no error.
        EXPECT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(path), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        return path;
    }
    static wxString Quoted(const std::string& path) { return QuoteCommandLineArgument(wxString::FromUTF8(path)); }

    // Declared first, so it is in place before m_keys is constructed and is destroyed after it.
    // Keep this order.
    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
    testsupport::TempDir m_dir;
};

TEST_F(JobCommandLineReaderTest, ResultCodesAndAspectModes)
{
    const wxString input = "-i " + Quoted(MakeImage("in.jpg"));
    // The rows assume the 200 x 100 input. A crop is left, top, width and height as fractions of
    // the image: "1;1;1;1" starts at the far corner and leaves nothing, and a width of 1e-9 is 200
    // x 1e-9 = 0.0000002 pixels, less than one.
    const struct {
        const char* what;
        wxString text;
        int code;
        AspectMode mode;  // checked when the code is 0
        // Rows that leave this out get a null pointer, and the loop then skips the search for a
        // sentence. It is matched as a part of the message, so the wording around it may change.
        const char* message = nullptr;  // part of the sentence handed back, where one is
    } cases[] = {
        {"input alone: the width drives", input, 0, AspectWidthDrives},
        {"width alone", input + " -w 1600pixels", 0, AspectWidthDrives},
        {"height alone: the height drives", input + " -h 50%", 0, AspectHeightDrives},
        {"both pixel sides stretch", input + " -w 100 -h 200", 0, AspectStretch},
        {"print width with a resolution", input + " -printw 10inch -res 300dpi", 0, AspectWidthDrives},
        {"pixel width and print height stretch", input + " -w 300 -printh 2cm", 0, AspectStretch},
        {"three of the four sides are allowed", input + " -w 1 -h 1 -printw 1", 0, AspectStretch},
        {"a named size stands for its width", input + " -w \"US Letter\"", 0, AspectWidthDrives},
        {"all four sides are over-determined", input + " -w 1 -h 1 -printw 1 -printh 1", kJobOverDetermined,
         AspectStretch},
        {"no input", "-w 100", kJobNoInput, AspectStretch},
        {"empty text", "", kJobNoInput, AspectStretch},
        {"unknown method", input + " -m nosuchmethod", kJobUnknownMethod, AspectStretch},
        {"unknown option", input + " --bogus", kJobParseError, AspectStretch},
        {"option without its value", input + " -w", kJobParseError, AspectStretch},
        {"stray parameter", input + " extra", kJobParseError, AspectStretch},
        {"open quote", "-i \"in.jpg", kJobParseError, AspectStretch},
        {"lone final backslash", input + " -w 5\\", kJobParseError, AspectStretch},
        {"help, long form", input + " --help", kJobHelpRequested, AspectStretch},
        {"help, short form, even without input", "-?", kJobHelpRequested, AspectStretch},
        {"width that does not read", input + " -w abc", kSizeOptionWidthFailed, AspectStretch},
        {"zero height", input + " -h 0", kSizeOptionHeightFailed, AspectStretch},
        {"print width that does not read", input + " -printw zz", kSizeOptionPrintWidthFailed, AspectStretch},
        {"zero print height", input + " -printh 0inch", kSizeOptionPrintHeightFailed, AspectStretch},
        {"resolution that does not read", input + " -res dpi", kSizeOptionResolutionFailed, AspectStretch},
        {"the first failing size option decides", input + " -h 0 -w abc", kSizeOptionWidthFailed,
         AspectStretch},
        // Only a codec that writes files names an output format.
        {"in-memory format", input + " -f ixaimage -ow", kJobBadFormat, AspectStretch,
         "no codec writes the format 'ixaimage'"},
        {"read-only format", input + " -f .gif", kJobBadFormat, AspectStretch, "no codec writes the format 'gif'"},
        {"unknown format", input + " -f xyz", kJobBadFormat, AspectStretch, "'xyz'"},
        {"empty format", input + " -f \"\"", kJobBadFormat, AspectStretch, "''"},
        {"format case is ignored", input + " -f PNG", 0, AspectWidthDrives},
        // A crop that leaves nothing, or does not read, is refused rather than dropped.
        {"crop outside the image", input + " --crop=\"1;1;1;1\"", kJobBadTransform, AspectStretch,
         "--crop ('1;1;1;1')"},
        {"crop of three values", input + " --crop=\"0;0;0.5\"", kJobBadTransform, AspectStretch, "--crop"},
        {"crop of empty values", input + " --crop=\";;;\"", kJobBadTransform, AspectStretch, "--crop"},
        {"crop of words", input + " --crop=\"a;b;c;d\"", kJobBadTransform, AspectStretch, "--crop"},
        {"crop narrower than a pixel", input + " --crop=\"0;0;1e-9;1\"", kJobBadTransform, AspectStretch,
         "--crop"},
        {"crop starting at NaN", input + " --crop=\"nan;0;1;1\"", kJobBadTransform, AspectStretch, "--crop"},
        {"crop refused in a test run too", input + " -test --crop=\"1;1;1;1\"", kJobBadTransform,
         AspectStretch, "--crop"},
        {"rotation of a word", input + " --rotate=abc", kJobBadTransform, AspectStretch,
         "--rotate ('abc') does not read as an angle"},
        {"empty rotation", input + " --rotate=", kJobBadTransform, AspectStretch, "--rotate ('')"},
        {"infinite rotation", input + " --rotate=inf", kJobBadTransform, AspectStretch, "--rotate ('inf')"},
        {"NaN rotation", input + " --rotate=nan", kJobBadTransform, AspectStretch, "--rotate"},
        // The settings text goes to the method's own parser, which must take it whole.
        {"settings of a stray word", input + " -m bicubic -s garbage", kJobBadSettings, AspectStretch,
         "-s ('garbage') is not a settings text of the method 'bicubic'"},
        {"settings the chosen method does not know", input + " -m nn -s \"-zz 1\"", kJobBadSettings,
         AspectStretch, "method 'nn'"},
        {"a setting without its value", input + " -s \"-in\"", kJobBadSettings, AspectStretch, "-s ('-in')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterDoc doc;
        wxString message;
        // The code does not depend on the order of the options in the text: "-h 0 -w abc" must
        // report the width, although the bad height comes first.
        EXPECT_EQ(ApplyJobCommandLine(c.text, doc, 0, &message), c.code) << c.text;
        // Holds for each parse error, including the rows without an expected sentence: a caller
        // must have something to show the user.
        if (c.code == kJobParseError) {
            EXPECT_FALSE(message.empty()) << "the parser's complaint is handed back";
        }
        if (c.message) {
            EXPECT_NE(message.Find(c.message), wxNOT_FOUND) << message;
        }
        // Success must leave a document that is ready to run. Most of these rows have no -m, so a
        // method has to be there without being asked for.
        if (c.code == 0) {
            EXPECT_EQ(doc.GetSizeMode(), c.mode);
            ASSERT_NE(doc.GetMethod(), nullptr);
            EXPECT_TRUE(doc.HasValidSettings());
        }
    }
}

TEST_F(JobCommandLineReaderTest, OptionsReachTheDocument)
{
    const std::string source = MakeImage("photo.jpg");
    const std::string folder = MakeFolder("out");
    FilterDoc doc;
    // One line carries options of every kind, so that one option disturbing another would show up
    // in the checks below.
    ASSERT_EQ(ApplyJobCommandLine("-i " + Quoted(source) + " -d " + Quoted(folder) +
                                      " -o result.png -ow -test -w 400% -m bicubic -s \"-nousm\" "
                                      "--crop=\"0.25;0;0.5;1\" --fliphorz --rotate=90",
                                  doc, 0),
              0);
    EXPECT_EQ(doc.GetFilename().utf8_string(), source);
    // -o is a bare name here, so it is joined to the folder given with -d.
    EXPECT_EQ(doc.GetOutputPath().utf8_string(), folder + "/result.png");
    EXPECT_EQ(doc.GetOutputFormat(), "png") << "the extension names a codec";
    EXPECT_EQ(doc.GetFileExistsAction(), FileExistsOverwrite);
    EXPECT_TRUE(doc.IsTest());
    ASSERT_NE(doc.GetMethod(), nullptr);
    EXPECT_EQ(doc.GetMethod()->GetId(), "bicubic");
    // The blank after the switch makes sure that the whole word matches, and that further settings
    // follow it in the written text.
    EXPECT_TRUE(doc.GetMethod()->GetSettingsText(false).StartsWith("-nousm ")) << doc.GetMethod()->GetSettingsText(false);
    const ImageTransform& transform = doc.GetSourceImage().GetTransform();
    EXPECT_TRUE(transform.IsFlipped());
    EXPECT_EQ(transform.GetQuarterTurns(), 1);
    // Half of the 200 pixel width. The crop is counted in source pixels, so neither the quarter
    // turn nor the 400% changes this number.
    EXPECT_EQ(transform.GetPixelCrop().width, 100);
    // A turned 100 x 100 crop, enlarged four times.
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(doc.GetOutputPixelSize(width, height));
    EXPECT_EQ(width, 400u);
    EXPECT_EQ(height, 400u);
}

TEST_F(JobCommandLineReaderTest, OutputFileAndFormatRules)
{
    const std::string source = MakeImage("photo.jpg");
    // Cuts the four characters of ".jpg", so that the rows can put another extension on the same
    // path.
    const std::string stem = source.substr(0, source.size() - 4);
    const struct {
        const char* what;
        // Null marks the row whose option holds a path in the temporary folder, which the loop
        // quotes and adds itself.
        const char* options;
        std::string path;
        // The format is compared with its case: "photo.PNG" gives "PNG", while "-f .png" loses its
        // dot and gives "png". Where TIFF is the fallback, the path keeps the extension the user
        // typed.
        const char* format;
    } cases[] = {
        {"the input's own name and format", "", source, "jpg"},
        {"format option changes the extension", " -f .png", stem + ".png", "png"},
        {"an extension without a codec writes TIFF", " -o photo.xyz", stem + ".xyz", "tif"},
        {"an in-memory extension writes TIFF", " -o photo.ixaimage", stem + ".ixaimage", "tif"},
        {"a read-only extension writes TIFF", " -o photo.psd", stem + ".psd", "tif"},
        {"a file format's extension in capitals", " -o photo.PNG", stem + ".PNG", "PNG"},
        {"no extension writes TIFF", " -o photo", stem, "tif"},
        {"a name with a folder names the whole file", nullptr, m_dir.File("x.tif"), "tif"},
        {"the folder option moves the file", " -d /nonexistent/a/../b", "/nonexistent/b/photo.jpg", "jpg"},
        {"dollar names are no variables", " -o $HOME.png", m_dir.File("$HOME.png"), "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterDoc doc;
        // The folder "sub" is not created. The expected path is plain "x.tif", so ".." has to be
        // resolved from the text alone.
        const wxString options = c.options ? wxString(c.options) : " -o " + Quoted(m_dir.File("sub/../x.tif"));
        // The code is 0 for "/nonexistent" too: reading the options does not require that the
        // output folder exists.
        ASSERT_EQ(ApplyJobCommandLine("-i " + Quoted(source) + options, doc, 0), 0);
        EXPECT_EQ(doc.GetOutputPath().utf8_string(), c.path);
        EXPECT_EQ(doc.GetOutputFormat(), c.format);
        EXPECT_EQ(doc.GetFileExistsAction(), FileExistsSkip);
        EXPECT_FALSE(doc.IsTest());
    }
}

TEST_F(JobCommandLineReaderTest, RotationTurnsToTheNearestQuarter)
{
    const wxString input = "-i " + Quoted(MakeImage("in.jpg"));
    const struct {
        const char* what;
        const char* angle;
        // Counted from 0 to 3 after whole turns are removed. -90 becomes 270, which is 3; 450
        // leaves 90, which is 1; 44 / 90 = 0.49 rounds to 0, and 136 / 90 = 1.51 rounds to 2. For
        // 3e20 the remainder 120 gives 1.33, so 1, and for -3e20 it is 240, giving 2.67, so 3.
        int quarterTurns;
    } cases[] = {
        {"a quarter turn", "90", 1},
        {"anticlockwise", "-90", 3},
        {"beyond a whole turn", "450.00", 1},
        {"nearest quarter below", "44", 0},
        {"nearest quarter above", "136", 2},
        // 3e20 is 120 more than a multiple of 360, which single precision no longer sees.
        {"a huge angle keeps its remainder", "3e20", 1},
        {"a huge negative angle", "-3e20", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterDoc doc;
        ASSERT_EQ(ApplyJobCommandLine(input + " --rotate=" + c.angle, doc, 0), 0);
        EXPECT_EQ(doc.GetSourceImage().GetTransform().GetQuarterTurns(), c.quarterTurns);
    }
}

// Batch items and replayed actions carry the settings text the writer made; the reader must take every
// one of them, or those items would fail.
TEST_F(JobCommandLineReaderTest, EveryMethodReadsTheSettingsItsWriterGives)
{
    const wxString source = wxString::FromUTF8(MakeImage("in.jpg"));
    enum Variant { kDefaults, kHighest, kFractionsSwitchedOff, kLowest };
    // With an empty registry the loop below would pass without checking anything.
    ASSERT_GT(GetMethodCount(), 0u);
    for (uint64_t m = 0; m < GetMethodCount(); ++m) {
        for (const Variant variant : {kDefaults, kHighest, kFractionsSwitchedOff, kLowest}) {
            SCOPED_TRACE(GetMethod(m)->GetId() + wxString::Format(" variant %d", int(variant)));
            FilterDoc original;
            ASSERT_TRUE(original.SetSource(source, wxString()));
            original.SetMethodByIndex(int64_t(m));
            Filter* method = original.GetMethod();
            ASSERT_NE(method, nullptr);
            // The variant is part of the condition, so kDefaults skips the loop and leaves the
            // method's settings as they were created.
            for (int64_t i = 0; variant != kDefaults && i < int64_t(method->GetSettingCount()); ++i) {
                const FilterSettingInfo* info = method->GetSettingInfo(i);
                if (!info)
                    continue;
                // Switches are off in the fractions variant and on in both the highest and the
                // lowest one.
                if (info->kind == kSettingSwitch) {
                    method->SetSettingState(i, variant == kFractionsSwitchedOff ? 0 : 1);
                } else if (info->kind == kSettingNumber || info->kind == kSettingBoolean) {
                    // The fractions variant takes a third of the range, so a setting from 0 to 100
                    // becomes 33.33 and the written text has to cope with decimals. A boolean gets
                    // 1 there, since a third would be neither on nor off.
                    const float value = variant == kHighest ? info->max
                                        : variant == kLowest ? info->min
                                        : info->kind == kSettingBoolean ? 1.0f
                                                                        : info->min + (info->max - info->min) / 3.0f;
                    method->SetSettingValue(i, value);
                }
            }
            const wxString settings = method->GetSettingsText(false);
            const wxString line = original.ToCommandLine();
            FilterDoc copy;
            wxString message;
            ASSERT_EQ(ApplyJobCommandLine(line, copy, 0, &message), 0) << line << ": " << message;
            ASSERT_NE(copy.GetMethod(), nullptr);
            EXPECT_EQ(copy.GetMethod()->GetId(), method->GetId());
            // Texts are compared, not the float values: a number may be rounded when it is
            // written, but writing what was read must give the same text again.
            EXPECT_EQ(copy.GetMethod()->GetSettingsText(false), settings);
            EXPECT_EQ(copy.ToCommandLine(), line);
        }
    }
}

TEST_F(JobCommandLineReaderTest, InputPathForms)
{
    const std::string source = MakeImage("photo.jpg");
    const std::string folder = MakeFolder("root/deep");
    const std::string nested = folder + "/photo.jpg";
    ASSERT_EQ(std::rename(source.c_str(), nested.c_str()), 0);

    FilterDoc rooted;
    // The input is relative, so it has to be joined to the root folder. The full path and the root
    // are then both kept in the document.
    EXPECT_EQ(ApplyJobCommandLine("--rootdir=" + Quoted(m_dir.File("root")) + " -i \"deep/photo.jpg\"", rooted, 0), 0);
    EXPECT_EQ(rooted.GetFilename().utf8_string(), nested);
    EXPECT_EQ(rooted.GetRootFolder().GetPath().utf8_string(), m_dir.File("root"));
    EXPECT_TRUE(rooted.GetSourceImage().IsOpen());

    // A classic Mac path names a mounted volume; nothing is there, so the open fails (and says so).
    FilterDoc mac;
    // The code is 0 although no image could be opened: the reader reports on the options, and
    // whether the source is open has to be asked separately, as with IsOpen above.
    EXPECT_EQ(ApplyJobCommandLine("-i \"Disk:folder:img.jpg\"", mac, wxPATH_MAC), 0);
    EXPECT_EQ(mac.GetFilename(), "/Volumes/Disk/folder/img.jpg");
}

TEST_F(JobCommandLineReaderTest, TheSharedParserForgetsEarlierTexts)
{
    const wxString input = "-i " + Quoted(MakeImage("in.jpg"));
    FilterDoc first;
    // Sets two flags and two options with values, so that anything the shared parser kept would be
    // visible in the second document.
    ASSERT_EQ(ApplyJobCommandLine(input + " -ow -test -w 50 -m nn", first, 0), 0);
    FilterDoc second;
    ASSERT_EQ(ApplyJobCommandLine(input, second, 0), 0);
    EXPECT_EQ(second.GetFileExistsAction(), FileExistsSkip);
    EXPECT_FALSE(second.IsTest());
    EXPECT_FALSE(second.IsSet(DimPixelWidth));
    EXPECT_EQ(second.GetMethod()->GetId(), GetMethod(uint64_t(GetDefaultMethodIndex()))->GetId());
    FilterDoc broken;
    // The failure comes between two good lines on purpose: the next parse must not inherit the
    // rejected option or its error.
    EXPECT_EQ(ApplyJobCommandLine("--bogus", broken, 0), kJobParseError);
    FilterDoc third;
    EXPECT_EQ(ApplyJobCommandLine(input + " -h 20", third, 0), 0) << "a failed parse leaves nothing behind";
}

TEST_F(JobCommandLineReaderTest, WrittenLinesReadBackToTheSameLine)
{
    // On disk the name holds real quotes and backslashes; the doubled ones here are C++ escapes.
    const std::string awkward = MakeFolder("a \"quoted\" dir\\with\\backslashes");
    // A final backslash is the hard case for quoting: written as it is before the closing quote,
    // it would escape that quote and the argument would run on.
    const std::string rootFolder = MakeFolder("root ends in a backslash\\");
    MakeFolder("root ends in a backslash\\/sub dir");
    const std::string plain = MakeImage("pic.jpg", 300, 200);
    const std::string inAwkward = awkward + "/my \"pic\" 1.jpg";
    const std::string underRoot = rootFolder + "/sub dir/it's \\here\\.jpg";
    ASSERT_EQ(std::rename(plain.c_str(), inAwkward.c_str()), 0);
    const std::string copy = MakeImage("copy.jpg", 300, 200);
    ASSERT_EQ(std::rename(copy.c_str(), underRoot.c_str()), 0);

    const struct {
        const char* what;
        std::string source;
        // Empty means that no root folder is set, and the input is then written without one.
        std::string root;
        const char* sizes;  // stable under the unit normalisation of the job environment
        const char* method;
    } cases[] = {
        {"blanks, quotes and backslashes", inAwkward, "", "-w 1600pixels -res 300dpi", "bicubic"},
        {"below a root folder ending in a backslash", underRoot, rootFolder, "-printw 10inch -printh 5cm",
         "lanczos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterDoc original;
        ASSERT_TRUE(original.SetSource(wxString::FromUTF8(c.source), wxString()));
        if (!c.root.empty())
            original.SetRootFolder(wxFileName::DirName(wxString::FromUTF8(c.root)));
        original.SetMethodByIndex(FindMethodIndex(c.method));
        ASSERT_NE(original.GetMethod(), nullptr);
        original.GetMethod()->SetSettingsFromText("-nousm");
        original.FromString(c.sizes, kSizeTextAllowNamedSize);
        // A reference into the document's own image, so the crop and the turn set through it are
        // what ToCommandLine writes.
        ImageTransform& transform = original.GetSourceImage().GetTransform();
        // On the 300 x 200 image this is 30, 40, 150 and 120 pixels. These are whole numbers, so
        // rounding to pixels does not move the crop.
        ASSERT_TRUE(transform.SetCropRectFromString("0.1;0.2;0.5;0.6"));
        transform.SetFlipRotate(true, 270.0f);

        const wxString line = original.ToCommandLine();
        FilterDoc copy;
        ASSERT_EQ(ApplyJobCommandLine(line, copy, 0), 0) << line;
        EXPECT_EQ(copy.GetFilename().utf8_string(), c.source);
        // Comparing the whole line covers sizes, method, settings, crop, flip and turn at once, so
        // an option that the reader loses shows up as a difference here.
        EXPECT_EQ(copy.ToCommandLine(), line);
    }
}

}  // namespace
