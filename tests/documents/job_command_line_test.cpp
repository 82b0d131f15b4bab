/*
 * Checks the text form of a resize job from three sides: quoting one argument, splitting a line
 * into arguments, and writing a whole document as a line. Fixed expectations pin each half, and
 * awkward strings are then sent through QuoteCommandLineArgument and SplitJobCommandLine together,
 * so a disagreement between the two shows up. The document tests build real image files, compare
 * FilterDoc::ToCommandLine with the exact text, and split it again to recover the path.
 */
#include "documents/job_command_line.h"

#include <vector>

#include <gtest/gtest.h>
#include <wx/cmdline.h>
#include <wx/log.h>

#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "resize_document_fixture.h"

namespace {

// The results are spelled out because the round trip in the next test would also accept a wrong
// escaping that the splitter happened to undo.
TEST(JobCommandLineQuoting, QuotesEscapeBackslashesAndQuotes)
{
    const struct {
        const char* what;
        const char* text;
        const char* quoted;
    } cases[] = {
        {"plain path unchanged", "/a/b c/img.jpg", "\"/a/b c/img.jpg\""},
        {"empty", "", "\"\""},
        {"double quote", "a\"b.jpg", "\"a\\\"b.jpg\""},
        {"backslash", "a\\b.jpg", "\"a\\\\b.jpg\""},
        {"trailing backslash cannot eat the closing quote", "dir\\", "\"dir\\\\\""},
        {"backslash before a quote", "x\\\"y", "\"x\\\\\\\"y\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteCommandLineArgument(wxString::FromUTF8(c.text)), wxString::FromUTF8(c.quoted)) << c.what;
    EXPECT_EQ(GetOptionPrefix("i"), "-i");
}

TEST(JobCommandLineQuoting, QuotedTextsSplitBackUnchanged)
{
    const char* texts[] = {
        "/a/b c/img.jpg", "", "a\"b.jpg", "a\\b.jpg", "dir\\", "\\", "\"", "x\\\"y", "'single' quoted",
        "tab\there", "ünïcødé/パス.jpg", "--not-an-option", "\\\\server\\share\\\"",
    };
    for (const char* text : texts) {
        const wxString original = wxString::FromUTF8(text);
        // The text is used once as an argument of its own and once joined to an option name,
        // because the splitter has to drop the quotes in both positions.
        const wxString line = "-i " + QuoteCommandLineArgument(original) + " --rootdir=" +
                              QuoteCommandLineArgument(original) + " -m x";
        std::vector<wxString> args;
        ASSERT_TRUE(SplitJobCommandLine(line, args)) << line;
        // The five are -i, the text, --rootdir= with the text, -m and x. An empty text must still
        // count as one, and a closing quote that was missed would swallow the pieces after it.
        ASSERT_EQ(args.size(), 5u) << line;
        EXPECT_EQ(args[0], "-i");
        EXPECT_EQ(args[1], original) << line;
        EXPECT_EQ(args[2], "--rootdir=" + original) << line;
        EXPECT_EQ(args[4], "x");
    }
}

TEST(JobCommandLineQuoting, SplitsLikeAShell)
{
    const struct {
        const char* what;
        const char* line;
        bool ok;
        // Also compared when the split fails: arguments finished before the error stay in the
        // vector and the unfinished one is dropped, so an unclosed "abc after -i leaves just -i.
        std::vector<const char*> args;
    } cases[] = {
        {"blanks and tabs separate, runs of them once", "  -w\t 1600pixels  -h 50% ", true,
         {"-w", "1600pixels", "-h", "50%"}},
        {"quotes join the text around them", "--crop=\"0;0;1;1\" -s \"-in 1 -ra 2\"", true,
         {"--crop=0;0;1;1", "-s", "-in 1 -ra 2"}},
        {"empty quotes give an empty argument", "-s \"\" x", true, {"-s", "", "x"}},
        {"single quotes keep backslashes", "'a\\b' c", true, {"a\\b", "c"}},
        {"backslash outside quotes", "a\\ b", true, {"a b"}},
        {"empty line", "", true, {}},
        {"unterminated double quote", "-i \"abc", false, {"-i"}},
        {"unterminated single quote", "-i 'abc", false, {"-i"}},
        {"lone final backslash", "-i abc\\", false, {"-i"}},
        {"escape at the end inside quotes", "-i \"abc\\", false, {"-i"}},
    };
    for (const auto& c : cases) {
        std::vector<wxString> args;
        EXPECT_EQ(SplitJobCommandLine(wxString::FromUTF8(c.line), args), c.ok) << c.what;
        std::vector<wxString> expected;
        for (const char* a : c.args)
            expected.push_back(wxString::FromUTF8(a));
        EXPECT_EQ(args, expected) << c.what;
    }
}

// ---- The whole line of a document ----

class DocumentCommandLineTest : public ResizeDocumentTest {};

TEST_F(DocumentCommandLineTest, WritesTheDocumentsPiecesInOrder)
{
    const std::string plain = MakeImage("img.jpg", 40, 30);
    const std::string nested = m_dir.File("a/b/c/img.jpg");
    // The folder has to exist before cp can put the nested image there.
    ASSERT_EQ(testsupport::RunTool({"mkdir", "-p", m_dir.File("a/b/c")}).exitCode, 0);
    ASSERT_EQ(testsupport::RunTool({"cp", plain, nested}).exitCode, 0);
    // With a/b as the root, the file a/b/c/img.jpg is written as c/img.jpg.
    const wxString root = wxString::FromUTF8(m_dir.File("a/b"));

    const struct {
        const char* what;
        std::string source;
        bool withRoot;
        // A plain function pointer, so the lambdas cannot capture and work on the document alone.
        void (*edit)(FilterDoc&);
        wxString expectedStart;  // the method piece follows after one blank
    } cases[] = {
        {"input and method only", plain, false, [](FilterDoc&) {},
         "-i \"" + wxString::FromUTF8(plain) + "\""},
        {"root folder and relative input", nested, true, [](FilterDoc&) {},
         "--rootdir=\"" + root + "\" -i \"c/img.jpg\""},
        {"transform and sizes between input and method", plain, false,
         [](FilterDoc& d) {
             // The angle is written with two decimals, while the crop values in the next case
             // appear without padding zeros.
             d.GetSourceImage().GetTransform().SetFlipRotate(true, 270.0f);
             d.SetPixelWidth(UnitPixels, 1600);
             d.SetPixelHeight(UnitPixelPercent, 50);
             d.SetValue(DimResolutionX, UnitPixelsPerInch, 300);
         },
         "-i \"" + wxString::FromUTF8(plain) + "\" --fliphorz --rotate=\"270.00\" -w 1600pixels -h 50% -res 300dpi"},
        {"crop", plain, false,
         [](FilterDoc& d) {
             CropRect crop;
             crop.SetRelative(IxaRectF{0.0f, 0.0f, 0.5f, 1.0f});
             d.GetSourceImage().GetTransform().SetCropRect(crop);
         },
         "-i \"" + wxString::FromUTF8(plain) + "\" --crop=\"0;0;0.5;1\""},
    };
    for (const auto& c : cases) {
        FilterDoc doc;
        Open(doc, c.source);
        if (c.withRoot)
            doc.SetRootFolder(wxFileName::DirName(root));
        c.edit(doc);
        // The method's own text is taken from the document, so this test checks the joining and
        // does not depend on the method's parameters.
        const wxString expected = c.expectedStart + " " + doc.GetMethod()->GetCommandLineText();
        EXPECT_EQ(doc.ToCommandLine(), expected) << c.what;
        EXPECT_FALSE(doc.ToCommandLine().EndsWith(" ")) << c.what;
    }

    // Without a method the line ends after the last piece, without its blank.
    FilterDoc bare;
    // Calls SetSource directly instead of Open, which leaves the document without a method.
    ASSERT_TRUE(bare.SetSource(wxString::FromUTF8(plain), wxString()));
    bare.SetPixelWidth(UnitPixels, 800);
    EXPECT_EQ(bare.ToCommandLine(), "-i \"" + wxString::FromUTF8(plain) + "\" -w 800pixels");
}

TEST_F(DocumentCommandLineTest, AwkwardPathsSurviveTheLine)
{
    // The name ending in a backslash is the hardest case: unescaped, it would turn the closing
    // quote into part of the path.
    const std::string names[] = {"quo\"te.jpg", "back\\slash.jpg", "end\\", "sp ace's.jpg"};
    for (const std::string& name : names) {
        const std::string path = MakeImage(name, 8, 8);
        FilterDoc doc;
        Open(doc, path);
        std::vector<wxString> args;
        ASSERT_TRUE(SplitJobCommandLine(doc.ToCommandLine(), args)) << name;
        // Only a lower bound, since the method piece adds further arguments after the path.
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[0], "-i");
        EXPECT_EQ(args[1], wxString::FromUTF8(path)) << name;

        // The same with a root folder: the reader puts the root in front of the relative path.
        doc.SetRootFolder(wxFileName::DirName(wxString::FromUTF8(m_dir.path())));
        // The vector is reused, so it is emptied to make the checks below speak for the second
        // line alone.
        args.clear();
        ASSERT_TRUE(SplitJobCommandLine(doc.ToCommandLine(), args)) << name;
        ASSERT_GE(args.size(), 3u);
        // The root and its option form one argument, which puts -i at index 1 and the relative
        // path at index 2.
        EXPECT_EQ(args[0], "--rootdir=" + wxString::FromUTF8(m_dir.path()));
        EXPECT_EQ(args[2], wxString::FromUTF8(name));
    }
}

}  // namespace
