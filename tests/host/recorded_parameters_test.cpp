// Recording and replaying resize parameters inside a "Do It" of the simulated host: the replay line
// each recorded key gives, hostile recorded texts that stay one value each, the play options that make
// a replay silent, recording then replaying the same job line, and the refusals without a descriptor,
// a value of the wrong type or an automation call.
#include "host/recorded_parameters.h"

#include "app/app_startup.h"
#include "app/host_session.h"
#include "documents/job_parser.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/image_caches.h"
#include "documents/job_command_line.h"
#include "documents/resize_document.h"
#include "host/host_entry_points.h"
#include "platform/host_suites.h"
#include "documents/job_command_line_reader.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/pixel_row.h"
#include "methods/resize_method.h"
#include "foundation/byte_streams.h"
#include "platform/simhost/sim_host.h"
#include "platform/simhost/sim_objects.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Stands for the host image: a flat 400 x 300 RGB picture behind the empty "plugin" stream.
class HostImageStandInDecoder : public FormatDecoder {
public:
    // A probe accepts nothing but an empty stream, so files with content are left to other codecs.
    // The 400 x 300 reported otherwise matches the "size 400 300" document of the fixture.
    bool Open(int flags) override
    {
        if (flags == kOpenProbe)
            return m_file->Length() == 0;
        SetImageInfoAndDpi(400, 300, PixelFormat(PixelLayoutRGB8), 72, 72);
        return true;
    }
    // The row number is ignored: every byte of every row is 128, an even mid grey.
    bool ReadRows(int, PixelRow& row) override
    {
        std::memset(row.GetData(), 128, size_t(row.GetByteCount()));
        return true;
    }
};

class HostImageStandInCodec : public FormatCodec {
public:
    bool IsInternal() const override { return true; }
    string GetName() const override { return "Plugin"; }
    string GetExtension() const override { return "plugin"; }
    FormatDecoder* CreateDecoder() const override { return new HostImageStandInDecoder(); }
};

FormatCodec* MakeHostImageStandIn()
{
    return new HostImageStandInCodec();
}

// What the application does inside the call; the runner marks the job completed afterwards.
std::function<void()> s_inside;

// The context is withdrawn after the callback, not before: the callback needs the call's
// parameters, and the checks made after DoIt() must find none.
void RunInside()
{
    if (s_inside)
        s_inside();
    PublishAutomationContext(nullptr);
}

// Packs the first character into the highest byte: "Mndw" becomes 0x4D6E6477. Shorter codes are
// padded with spaces and characters past the fourth are ignored. The uint8_t cast keeps a negative
// char from setting the higher bits.
HostKey KeyOf(const std::string& code)
{
    HostKey key = 0;
    for (size_t i = 0; i < 4; ++i)
        key = (key << 8) | uint8_t(i < code.size() ? code[i] : ' ');
    return key;
}

// Splits a line back into its arguments as UTF-8, so that quoting is judged by what arrives and
// not by how the line is written. The failure check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value.
std::vector<std::string> Arguments(const wxString& line)
{
    std::vector<wxString> split;
    EXPECT_TRUE(SplitJobCommandLine(line, split)) << line;
    std::vector<std::string> result;
    for (const wxString& argument : split)
        result.push_back(argument.utf8_string());
    return result;
}

class RecordedParametersTest : public ::testing::Test {
protected:
    RecordedParametersTest()
        : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        InitJobEnvironment();
        RegisterCodec(MakeHostImageStandIn);
        SetApplicationRunner(RunInside);
        std::string error;
        EXPECT_TRUE(simhost::ParseDocumentText("size 400 300\n", m_document, error)) << error;
        m_options.bridgeInstalled = true;
    }
    // The runner, the size and cache limits and the unit group are process-wide, so a value left
    // by one test would carry over into the next. The parser is released before the environment.
    ~RecordedParametersTest() override
    {
        s_inside = nullptr;
        SetApplicationRunner(nullptr);
        ReleaseJobParser();
        ReleaseJobEnvironment();
        SetMaxOutputSize(30000);
        GetCachedImageList().SetMaxBytes(CachedImageList::kDefaultMaxBytes);
        SetUnitChoiceGroup(GroupPixelAndLength);
    }

    // Plays "Do It" with the recorded descriptor the callback fills (null: none) and runs `inside` in
    // the application's place. Afterwards the descriptor the action holds is freed, and the host must
    // hold nothing else.
    HostError DoIt(const std::function<void(const HostDescriptorSuite&, HostDescriptor)>& fill,
                   std::function<void()> inside, uint32_t playInfo = 0)
    {
        // A new host for each call, so the leftovers counted at the end belong to this call alone.
        simhost::SimHost host(m_options, m_document);
        // The record option starts at 1, so the 0 expected after recording must have been written
        // during the call.
        HostActionParameters parameters{playInfo, 1, nullptr};
        // Without `fill` the descriptor stays null, which differs from a `fill` that puts nothing
        // into an existing, empty descriptor.
        if (fill) {
            host.Descriptors().Make(&parameters.descriptor);
            fill(host.Descriptors(), parameters.descriptor);
        }
        s_inside = std::move(inside);
        HostAutomationMessage message{host.Basic(), host.PluginRef(), &parameters};
        const HostError result = AutoPluginMain("PS Photoshop", "Do It", &message);
        // Cleared at once, because the callback usually captures locals of the test by reference.
        s_inside = nullptr;
        m_recordInfo = parameters.recordInfo;
        m_recorded.clear();
        // The call may have put another descriptor in place of the one filled above, so the
        // pointer is read again here. Keys are listed in the order of the entries, which makes the
        // tests compare order too.
        if (parameters.descriptor) {
            for (const auto& entry : parameters.descriptor->entries)
                m_recorded.push_back(simhost::CodeText(entry.first));
            host.Descriptors().Free(parameters.descriptor);
        }
        // Catches a descriptor that was replaced during the call but not freed.
        EXPECT_TRUE(host.Leftovers().empty());
        return result;
    }

    // Declared before m_keys, so it is constructed first and destroyed last and covers the whole
    // life of the settings.
    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
    simhost::SimDocument m_document;
    simhost::SimOptions m_options;
    // The keys of the descriptor the action held after the call, and its record option.
    std::vector<std::string> m_recorded;
    uint32_t m_recordInfo = 0;
};

using Fill = std::function<void(const HostDescriptorSuite&, HostDescriptor)>;

TEST_F(RecordedParametersTest, EachRecordedKeyReplaysAsItsOptionAndOneValue)
{
    // Pixel sizes are written without decimals and percentages with four: 1200 gives "1200pixels",
    // 50 gives "50.0000%". Method and settings are joined to their option with "=", and the spaces
    // inside them must survive as part of one argument.
    const struct {
        const char* what;
        Fill fill;
        std::vector<std::string> options;  // after "-i plugin"
    } cases[] = {
        {"width in pixels",
         [](const HostDescriptorSuite& d, HostDescriptor r) { d.PutUnitFloat(r, HostCode("Mndw"), HostCode("#Pxl"), 1200); },
         {"-w", "1200pixels"}},
        {"height in percent",
         [](const HostDescriptorSuite& d, HostDescriptor r) { d.PutUnitFloat(r, HostCode("Mndh"), HostCode("#Prc"), 50); },
         {"-h", "50.0000%"}},
        {"any other unit counts as pixels",
         [](const HostDescriptorSuite& d, HostDescriptor r) { d.PutUnitFloat(r, HostCode("Mndw"), HostCode("null"), 640); },
         {"-w", "640pixels"}},
        {"print width: the space goes",
         [](const HostDescriptorSuite& d, HostDescriptor r) { d.PutString(r, HostCode("Mnpw"), "10.0000 cm"); },
         {"-printw", "10.0000cm"}},
        {"print height and resolution",
         [](const HostDescriptorSuite& d, HostDescriptor r) {
             d.PutString(r, HostCode("Mnph"), "4.0000 inch");
             d.PutString(r, HostCode("Mnrw"), "300.0000 dpi");
         },
         {"-printh", "4.0000inch", "-res", "300.0000dpi"}},
        {"method and settings",
         [](const HostDescriptorSuite& d, HostDescriptor r) {
             d.PutString(r, HostCode("Mnrm"), "Veltra Max");
             d.PutString(r, HostCode("Mnms"), "--a=1 --b=2");
         },
         {"--method=Veltra Max", "--settings=--a=1 --b=2"}},
        {"texts are UTF-8",
         [](const HostDescriptorSuite& d, HostDescriptor r) { d.PutString(r, HostCode("Mnrm"), "Gr\u00f6\u00dfe \u2014 x"); },
         {"--method=Gr\u00f6\u00dfe \u2014 x"}},
        {"nothing recorded", [](const HostDescriptorSuite&, HostDescriptor) {}, {}},
        {"keys of other plug-ins are ignored",
         [](const HostDescriptorSuite& d, HostDescriptor r) { d.PutInteger(r, HostCode("Wdth"), 5); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        // The line is built inside the callback, since outside the call GetRecordedCommandLine()
        // gives an empty text.
        EXPECT_EQ(DoIt(c.fill, [&] { arguments = Arguments(GetRecordedCommandLine()); }), kHostNoError);
        // These two arguments come first even when nothing was recorded, so that case still gives
        // a usable line.
        std::vector<std::string> expected{"-i", "plugin"};
        expected.insert(expected.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(arguments, expected);
    }
}

TEST_F(RecordedParametersTest, ReplayAppliesTheRecordedSizeAndMethod)
{
    // With the pixel group the recorded sizes stay pixel sizes; in GroupPixelAndLength they can be
    // turned into print sizes, and the checks of the pixel dimensions below would not hold.
    SetUnitChoiceGroup(GroupPixel);
    FilterDoc document;
    bool applied = false;
    const Fill fill = [](const HostDescriptorSuite& d, HostDescriptor r) {
        d.PutUnitFloat(r, HostCode("Mndw"), HostCode("#Pxl"), 1200);
        d.PutUnitFloat(r, HostCode("Mndh"), HostCode("#Prc"), 50);
        d.PutString(r, HostCode("Mnrm"), "Lanczos");
    };
    EXPECT_EQ(DoIt(fill, [&] { applied = ApplyRecordedParameters(document); }), kHostNoError);
    EXPECT_TRUE(applied);
    EXPECT_EQ(document.GetValue(DimPixelWidth), 1200);
    EXPECT_EQ(document.GetUnit(DimPixelWidth), UnitPixels);
    // The height stays 50 with its percent unit; it is not turned into the 150 pixels that half of
    // 300 would be.
    EXPECT_EQ(document.GetValue(DimPixelHeight), 50);
    EXPECT_EQ(document.GetUnit(DimPixelHeight), UnitPixelPercent);
    ASSERT_NE(document.GetMethod(), nullptr);
    // The recorded text is "Lanczos", while the document reports the method's id in lower case.
    EXPECT_EQ(document.GetMethod()->GetId(), "lanczos");
    EXPECT_EQ(document.GetInputFormat(), "plugin");
}

// Texts from a shared action file that would add options of their own when pasted into the line
// unquoted: each must arrive as the value of its own option and be refused there.
TEST_F(RecordedParametersTest, HostileRecordedTextsStayOneValueOfTheirOption)
{
    // Pasted between plain quotes, the first text would close the quote after "Lanczos" and leave
    // -o as an option with a path. Spaces are dropped from print sizes and resolutions but tabs
    // are not, so "10.0000 cm" followed by a tab becomes "10.0000cm" with the tab kept.
    const struct {
        const char* what;
        const char* key;
        const char* text;
        const char* option;  // the argument the whole text must arrive in
    } cases[] = {
        {"quote in the method", "Mnrm", "Lanczos\" -o \"/tmp/evil.tif", "--method=Lanczos\" -o \"/tmp/evil.tif"},
        {"tabs in the method", "Mnrm", "Lanczos\t-o\t/tmp/evil.tif", "--method=Lanczos\t-o\t/tmp/evil.tif"},
        {"quote in the settings", "Mnms", "\" --rootdir=\"/tmp/evil", "--settings=\" --rootdir=\"/tmp/evil"},
        {"backslash before the quote", "Mnms", "x\\\" --rootdir=/tmp/evil \\\"", "--settings=x\\\" --rootdir=/tmp/evil \\\""},
        {"tabs in a print size", "Mnpw", "10.0000 cm\t-o\t/tmp/evil.tif", "10.0000cm\t-o\t/tmp/evil.tif"},
        {"quote in a resolution", "Mnrw", "300\" --rootdir=\"/tmp/evil", "300\"--rootdir=\"/tmp/evil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = c.key;
        const Fill fill = [&](const HostDescriptorSuite& d, HostDescriptor r) {
            d.PutString(r, KeyOf(key), c.text);
        };
        FilterDoc document;
        std::vector<std::string> arguments;
        // Starts as true, so the false expected below must come from ApplyRecordedParameters().
        bool applied = true;
        EXPECT_EQ(DoIt(fill,
                       [&] {
                           arguments = Arguments(GetRecordedCommandLine());
                           applied = ApplyRecordedParameters(document);
                       }),
                  kHostNoError);
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), std::string(c.option)), arguments.end());
        // Looks at how each argument begins: "--rootdir" may occur inside the value of --settings,
        // but no argument may start with it.
        for (const std::string& argument : arguments) {
            EXPECT_NE(argument, "-o");
            EXPECT_EQ(argument.rfind("--rootdir", 0), std::string::npos) << argument;
        }
        // The whole line is refused, and neither the root folder nor the output file of the
        // document may show a trace of the text.
        EXPECT_FALSE(applied);
        EXPECT_TRUE(document.GetRootFolder().GetFullPath().empty());
        EXPECT_EQ(document.GetOutputFile().GetFullPath().Find("evil"), wxNOT_FOUND);
    }
}

TEST_F(RecordedParametersTest, OnlyPlayOptionOneShowsTheWindow)
{
    // The option is compared with 1, not tested for being non-zero: 2 is silent just like 0.
    const struct {
        uint32_t playInfo;
        bool silent;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playInfo);
        // Starts as the opposite of the expected answer, so a callback that never runs fails the
        // check.
        bool silent = !c.silent;
        // No descriptor is passed: silence depends on the play option, not on there being recorded
        // values.
        EXPECT_EQ(DoIt(nullptr, [&] { silent = IsSilentReplay(); }, c.playInfo), kHostNoError);
        EXPECT_EQ(silent, c.silent);
    }
    // Outside an automation call there is nothing to replay.
    EXPECT_FALSE(IsSilentReplay());
}

TEST_F(RecordedParametersTest, RecordingThenReplayingGivesTheSameJobLine)
{
    // Which size keys are written depends on the unit group: "-w 1200 -h 50%" gives "Mndw" and
    // "Mndh" in GroupPixel, but "Mnph" alone in GroupPixelAndLength. "Mnrm" and "Mnms" are written
    // even for an empty option text, from the default method.
    const struct {
        const char* what;
        UnitGroup group;  // the sizes the user works in: the job line's sizes are turned into them
        const char* options;
        std::vector<std::string> recorded;
    } cases[] = {
        {"pixel width and percent height", GroupPixel, "-w 1200 -h 50% -m lanczos", {"Mndw", "Mndh", "Mnrm", "Mnms"}},
        {"height unset: no 'Mndh'", GroupPixel, "-w 1600pixels -m bicubic", {"Mndw", "Mnrm", "Mnms"}},
        {"print width and resolution", GroupLength, "-printw 10cm -res 300dpi -m mitchell",
         {"Mnpw", "Mnrw", "Mnrm", "Mnms"}},
        {"print height in inches", GroupPixelAndLength, "-printh 4.5inch -m veltra", {"Mnph", "Mnrm", "Mnms"}},
        {"pixels turned into print sizes", GroupPixelAndLength, "-w 1200 -h 50% -m lanczos",
         {"Mnph", "Mnrm", "Mnms"}},
        {"percent width, method with settings", GroupPixel, "-w 250% -m veltramax -s \"-nousm -in 1 -ra 2.5 -sh 85\"",
         {"Mndw", "Mnrm", "Mnms"}},
        {"nothing but the default method", GroupPixel, "", {"Mnrm", "Mnms"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the documents are created, so the original and the replayed one work in the
        // same units.
        SetUnitChoiceGroup(c.group);
        FilterDoc original;
        FilterDoc replayed;
        wxString originalLine, replayedLine;
        bool recorded = false, applied = false;
        // An earlier recording with a height of 77 pixels. Recording must replace it, not add to
        // it: the case with the height unset would otherwise still list "Mndh".
        const Fill previous = [](const HostDescriptorSuite& d, HostDescriptor r) {
            d.PutUnitFloat(r, HostCode("Mndh"), HostCode("#Pxl"), 77);
        };
        EXPECT_EQ(DoIt(previous,
                       [&] {
                           // A failing ASSERT leaves the lambda only, not the test; `recorded` and
                           // `applied` then stay false and the checks after the call fail as well.
                           ASSERT_TRUE(original.SetSource("plugin", "plugin"));
                           ASSERT_EQ(ApplyJobCommandLine(wxString("-i plugin ") + c.options, original, 0), 0);
                           originalLine = original.ToCommandLine();
                           recorded = RecordParameters(original);
                           // Reads back within the same call what RecordParameters() has just
                           // stored. `replayed` was given no source, so everything in its line has
                           // to come from the recorded values.
                           applied = ApplyRecordedParameters(replayed);
                           replayedLine = replayed.ToCommandLine();
                       }),
                  kHostNoError);
        EXPECT_TRUE(recorded);
        EXPECT_TRUE(applied);
        // Compares the complete lines, so a size, unit, method or setting lost or rounded
        // differently on the way shows up.
        EXPECT_EQ(replayedLine, originalLine);
        EXPECT_EQ(m_recorded, c.recorded);
        EXPECT_EQ(m_recordInfo, 0u);
    }
}

TEST_F(RecordedParametersTest, NothingIsReadWithoutARecordedValueOrOutsideACall)
{
    // The flags start as true, so each false expected below has to be assigned by the callback.
    struct Seen {
        bool has = true, unit = true, text = true, applied = true, recorded = true;
    };
    // The returned callback keeps a reference to `seen`, which therefore has to outlive the DoIt()
    // call.
    const auto look = [](Seen& seen) {
        return [&seen] {
            double value = 0;
            bool pixels = false;
            wxString text;
            seen.has = HasRecordedKey(HostCode("Mndw"));
            seen.unit = GetRecordedUnitValue(HostCode("Mndw"), value, pixels);
            seen.text = GetRecordedString(HostCode("Mnrm"), text);
            FilterDoc document;
            seen.applied = ApplyRecordedParameters(document);
            document.SetMethodByIndex(-1);
            // Recording comes last, because it stores values that the reads above would otherwise
            // find.
            seen.recorded = RecordParameters(document);
        };
    };
    {
        SCOPED_TRACE("no recorded descriptor");
        Seen seen;
        EXPECT_EQ(DoIt(nullptr, look(seen)), kHostNoError);
        EXPECT_FALSE(seen.has);
        EXPECT_FALSE(seen.unit);
        EXPECT_FALSE(seen.text);
        EXPECT_FALSE(seen.applied);
        // Recording needs no earlier descriptor: the first run of an action has none.
        EXPECT_TRUE(seen.recorded);
    }
    {
        SCOPED_TRACE("a key of another type");
        Seen seen;
        // Both values have the wrong type for their reader. HasRecordedKey() looks at presence
        // alone and still says yes, while the text "1200" is not converted into a number, nor the
        // number 3 into a text.
        const Fill wrongType = [](const HostDescriptorSuite& d, HostDescriptor r) {
            d.PutString(r, HostCode("Mndw"), "1200");
            d.PutUnitFloat(r, HostCode("Mnrm"), HostCode("#Pxl"), 3);
        };
        EXPECT_EQ(DoIt(wrongType, look(seen)), kHostNoError);
        EXPECT_TRUE(seen.has);
        EXPECT_FALSE(seen.unit);
        EXPECT_FALSE(seen.text);
    }
    {
        SCOPED_TRACE("a text beyond the longest accepted");
        Seen seen;
        const Fill huge = [](const HostDescriptorSuite& d, HostDescriptor r) {
            // One character above the limit. The text is refused as a whole and not cut to the
            // longest accepted length.
            d.PutString(r, HostCode("Mnrm"), std::string(kLongestRecordedText + 1, 'a').c_str());
        };
        EXPECT_EQ(DoIt(huge, look(seen)), kHostNoError);
        EXPECT_FALSE(seen.text);
    }
    // Outside a call: no parameters.
    double value = 0;
    bool pixels = false;
    wxString text;
    EXPECT_FALSE(HasRecordedKey(HostCode("Mndw")));
    EXPECT_FALSE(GetRecordedUnitValue(HostCode("Mndw"), value, pixels));
    EXPECT_FALSE(GetRecordedString(HostCode("Mnrm"), text));
    // Empty, without even "-i plugin": this is how having no call differs from a call with nothing
    // recorded.
    EXPECT_EQ(GetRecordedCommandLine(), "");
    FilterDoc document;
    EXPECT_FALSE(ApplyRecordedParameters(document));
    // Inside a call recording succeeds without an earlier descriptor, but here there are no action
    // parameters to store into.
    EXPECT_FALSE(RecordParameters(document));
}

}  // namespace
