// The job option set: the texts built from the codec and method registries, every fixed name and kind,
// and a whole job text as the job runner hands it over, already split into arguments.
#include "documents/job_options.h"

#include "image/fake_codec.h"
#include "methods/fake_methods.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/cmdline.h>

#include <string>
#include <vector>

namespace {

// A parser with the job options, parsing `arguments` (no program name). Returns Parse's answer.
int ParseJob(wxCmdLineParser& parser, const std::vector<std::string>& arguments)
{
    // Call it once per parser, as it adds the options itself. The char pointers are decoded by the
    // locale, so its callers keep to ASCII; text beyond that goes through SetJobArguments.
    AddJobOptions(parser);
    std::vector<std::string> all{"magnora-job"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers are taken only once the list of strings is complete, since a later insertion
    // could move the strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& text : all)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer but includes the program name, which the
    // parser skips. The parser keeps its own copies, so the local strings may go when this
    // returns.
    parser.SetCmdLine(static_cast<int>(all.size()), argv.data());
    return parser.Parse(false);
}

// An extension list is split at its semicolons and joined with commas on one line per codec:
// "fa;fab;fabc" becomes "fa, fab, fabc". Internal codecs and those that cannot write get no line,
// and an empty registry leaves the heading alone.
TEST(JobOptionTexts, FormatListsWritableFileFormatsInRegistrationOrder)
{
    fake::Config first;
    first.extensions = "fa;fab;fabc";
    fake::Config internal;
    internal.internal = true;
    internal.extensions = "mem";
    fake::Config readOnly;
    readOnly.canWrite = false;
    readOnly.extensions = "ro";
    fake::Config last;
    last.extensions = "zz";

    const struct {
        const char* what;
        std::vector<const fake::Config*> codecs;
        const char* expected;
    } cases[] = {
        {"empty registry", {}, "Output format. Can be:\n"},
        {"internal and read-only codecs are left out",
         {&first, &internal, &readOnly, &last},
         "Output format. Can be:\n\t\t\tfa, fab, fabc\n\t\t\tzz\n"},
        {"registration order, not name order", {&last, &first}, "Output format. Can be:\n\t\t\tzz\n\t\t\tfa, fab, fabc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A registry for each case, so that the codecs of the case before do not turn up in this
        // text.
        fake::ScopedRegistry registry;
        for (const fake::Config* config : c.codecs)
            registry.Add(*config);
        EXPECT_EQ(BuildFormatOptionText(), c.expected);
    }
}

// Only the kernel method's code differs between the cases. With "vltr" the mark goes to that
// method, second in the list; with "fkkn" no method has the default code and the mark falls to the
// first one.
TEST(JobOptionTexts, MethodListsEveryMethodAndMarksTheDefault)
{
    const struct {
        const char* what;
        uint32_t kernelCode;
        const char* expected;
    } cases[] = {
        {"no default code: the first method",
         fakes::Code("fkkn"),
         "Resizing method that will be used. Can be:\n"
         "\t\t\tfakedetail (Fake Detail) [Default]\n"
         "\t\t\tfakekernel (Fake Kernel)\n"
         "\t\t\tfaketoggle (Fake Toggle)\n"},
        {"a default code later in the list",
         fakes::Code("vltr"),
         "Resizing method that will be used. Can be:\n"
         "\t\t\tfakedetail (Fake Detail)\n"
         "\t\t\tfakekernel (Fake Kernel) [Default]\n"
         "\t\t\tfaketoggle (Fake Toggle)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterMethod(fakes::NewDetailMethod(), nullptr);
        RegisterMethod(fakes::NewKernelMethod(c.kernelCode), nullptr);
        RegisterMethod(fakes::NewToggleMethod(), nullptr);
        EXPECT_EQ(BuildMethodOptionText(), c.expected);
        // The registry outlives the loop body, so without this the second case would list six
        // methods. It also leaves the registry empty for the check after the loop.
        UnregisterAllMethods();
    }
    EXPECT_EQ(BuildMethodOptionText(), "Resizing method that will be used. Can be:\n");
}

TEST(JobOptions, EveryNameAndKind)
{
    // Each option is given by its short name (where it has one) and by its long name.
    const struct {
        // Null for an option that has a long name only.
        const char* shortName;
        const char* longName;
        bool takesValue;
    } options[] = {
        {"test", "test", false},    {"i", "input", true},        {nullptr, "rootdir", true},
        {"o", "output", true},      {"d", "directory", true},    {"ow", "overwrite", false},
        {"w", "width", true},       {"h", "height", true},       {"printw", "printwidth", true},
        {"printh", "printheight", true}, {"res", "resolution", true}, {nullptr, "crop", true},
        {nullptr, "fliphorz", false}, {nullptr, "rotate", true},  {"f", "format", true},
        {"m", "method", true},      {"s", "settings", true},
    };
    for (const auto& o : options) {
        std::vector<std::vector<std::string>> spellings;
        if (o.shortName)
            spellings.push_back({std::string("-") + o.shortName});
        spellings.push_back({std::string("--") + o.longName});
        for (std::vector<std::string>& arguments : spellings) {
            SCOPED_TRACE(arguments[0]);
            // The value is an argument of its own and holds a blank, so it must arrive whole. That
            // width and height take "v 1" too shows that the parser keeps them as text and does
            // not check for a number, which a value such as "400%" depends on.
            if (o.takesValue)
                arguments.push_back("v 1");
            wxCmdLineParser parser;
            // Each option is given alone, so a result of 0 also shows that no other option is
            // mandatory.
            ASSERT_EQ(ParseJob(parser, arguments), 0);
            wxString value;
            if (o.takesValue) {
                // Looked up by the long name even when the short one was given: both lead to the
                // same option.
                EXPECT_TRUE(parser.Found(o.longName, &value));
                EXPECT_EQ(value, "v 1");
            } else {
                EXPECT_TRUE(parser.Found(o.longName));
            }
        }
    }
}

// Help, success and refusal are told apart by the sign of the result. An empty job parses, so a
// caller cannot take 0 to mean that an input was named.
TEST(JobOptions, HelpUnknownAndMissingValues)
{
    const struct {
        std::vector<std::string> arguments;
        int expected;  // -1 help asked for, 0 parsed, above 0 refused
    } cases[] = {
        {{"-?"}, -1},
        {{"--help"}, -1},
        {{}, 0},
        {{"-x"}, 1},
        {{"--nosuchoption"}, 1},
        {{"-w"}, 1},
        {{"-i", "a.jpg", "stray"}, 1},  // no positional parameters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        wxCmdLineParser parser;
        const int result = ParseJob(parser, c.arguments);
        // Any positive number means refused, so the exact value is not pinned.
        if (c.expected > 0)
            EXPECT_GT(result, 0);
        else
            EXPECT_EQ(result, c.expected);
    }
}

TEST(JobOptions, UsageShowsEveryDescription)
{
    fake::Config writable;
    writable.extensions = "fa";
    fake::ScopedRegistry codecs;
    codecs.Add(writable);
    // Both registries are filled before AddJobOptions, because the format and method descriptions
    // are built from them when the options are added.
    fakes::ScopedFakeRegistry methods;

    wxCmdLineParser parser;
    AddJobOptions(parser);
    const wxString usage = parser.GetUsageString();
    // The descriptions are searched for one by one, since the layout around them is the toolkit's
    // and not part of what is tested.
    for (const char* text : {
             "Show this help message",
             "Go into test mode. This merely shows output information given the input. It doesn't perform the resizing",
             "Input file", "Root directory", "Output file", "Output directory",
             "Overwrite existing files. (Default is to not overwrite existing files)",
             "Pixel width of output image (By default in pixels, append a % for pixel-percentage)",
             "Pixel height of output image (By default in pixels, append a % for pixel-percentage)",
             "Printing width of output file", "Printing height of output file", "Resolution of the image in DPI",
             "Cropping rectangle (in the format \"x;y;w;h\", with values in range [0,1]",
             "Flip the image horizontally", "Rotate the image", "Output format. Can be:\n\t\t\tfa\n",
             "Resizing method that will be used. Can be:\n\t\t\tfakedetail (Fake Detail) [Default]\n",
             "Resize method specific settings"})
        EXPECT_TRUE(usage.Contains(text)) << text << "\nin\n" << usage;
}

TEST(JobOptions, SplitJobTextParses)
{
    // -i "a b.jpg" -o out.tif -w 400% --crop="0;0;0.5;1" --fliphorz --rotate="90.00" -m lanczos
    // -s "-nousm" -ow -test, as the job runner's splitter hands it over.
    const std::vector<std::string> arguments = {"-i", "a b.jpg", "-o", "out.tif", "-w", "400%",
                                                "--crop=0;0;0.5;1", "--fliphorz", "--rotate=90.00", "-m",
                                                "lanczos", "-s", "-nousm", "-ow", "-test"};
    // "-nousm" begins with a dash but follows "-s", which needs a value, so it is taken as that
    // value and not as an option. The semicolons of the crop rectangle stay inside its one value.
    wxCmdLineParser parser;
    ASSERT_EQ(ParseJob(parser, arguments), 0);

    const struct {
        const char* name;
        const char* value;
    } values[] = {
        {"i", "a b.jpg"}, {"o", "out.tif"}, {"w", "400%"}, {"crop", "0;0;0.5;1"},
        {"rotate", "90.00"}, {"m", "lanczos"}, {"s", "-nousm"},
    };
    for (const auto& v : values) {
        wxString value;
        EXPECT_TRUE(parser.Found(v.name, &value)) << v.name;
        EXPECT_EQ(value, v.value) << v.name;
    }
    for (const char* given : {"fliphorz", "ow", "test"})
        EXPECT_TRUE(parser.Found(given)) << given;
    // "-ow" is the overwrite switch, not "-o" with the value "w".
    for (const char* absent : {"h", "d", "rootdir", "f", "printw", "res", "help"})
        EXPECT_FALSE(parser.Found(absent)) << absent;
}

TEST(JobOptions, ArgumentsBeyondAsciiSurviveTheCLocale)
{
    // In the C locale the bytes of the umlaut and the euro sign cannot be relied on to decode, so
    // a path through char pointers could lose the name. SetJobArguments is handed wxString values,
    // and without a program name in front.
    testsupport::ScopedLocale locale("C");
    wxCmdLineParser parser;
    AddJobOptions(parser);
    SetJobArguments(parser, {"-i", wxString::FromUTF8("Fotos/\xc3\xa4pfel \xe2\x82\xac.jpg"), "-w", "50%"});
    ASSERT_EQ(parser.Parse(false), 0);
    wxString value;
    ASSERT_TRUE(parser.Found("i", &value));
    // Compared as UTF-8 bytes, because comparing a wxString with a narrow literal would decode the
    // literal by the locale under test.
    EXPECT_EQ(value.utf8_string(), "Fotos/\xc3\xa4pfel \xe2\x82\xac.jpg");
    ASSERT_TRUE(parser.Found("w", &value));
    EXPECT_EQ(value, "50%");
}

}  // namespace

// The program name is left out of the result, so four entries of argv give three arguments. The
// arrays have no closing null pointer, so the reader has to go by the count it is given.
TEST(ProgramArguments, AreReadAsUtf8WhateverTheLocaleAndRefusedWhenNot)
{
    char program[] = "prog";
    char plain[] = "-i";
    // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
    // of "e.png" would become part of it.
    char name[] = "Gr\xC3\xBC\xC3\x9F" "e.png";
    char empty[] = "";
    char latin1[] = "Gr\xFC\xDF" "e.png";
    {
        char* argv[] = {program, plain, name, empty};
        std::vector<wxString> arguments;
        int bad = -1;
        ASSERT_TRUE(ReadUtf8Arguments(4, argv, arguments, bad));
        ASSERT_EQ(arguments.size(), 3u);
        // The expected text is a wide literal, so the locale has no part in the comparison.
        EXPECT_EQ(arguments[1], wxString(L"Gr\u00FC\u00DFe.png"));
        EXPECT_TRUE(arguments[2].empty()) << "an empty argument is text too";
    }
    {
        char* argv[] = {program, plain, latin1};
        std::vector<wxString> arguments;
        int bad = -1;
        EXPECT_FALSE(ReadUtf8Arguments(3, argv, arguments, bad));
        // The index counts from the program name: "prog" is 0, "-i" is 1 and the Latin-1 name is
        // 2. Its byte FC can never occur in UTF-8.
        EXPECT_EQ(bad, 2);
    }
}
