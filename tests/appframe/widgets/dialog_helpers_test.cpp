// Dialog helpers: mnemonic letters, the OK/Cancel row, questions and warnings, and what reaches the
// desktop's opener (a recording xdg-open first on PATH) for files, folders and addresses.
#include "appframe/dialog_helpers.h"
#include "appframe/language.h"
#include "support/recording_program.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/imagpng.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::ModalDialogScript;
using testsupport::RecordingProgram;

// Tests the dialog helpers from plain label lists up to programs started on the desktop. Mnemonics
// are checked on strings and then on real controls, and the button row through its sizer items.
// Message boxes are answered by a script that records them, which must be alive while the helper
// runs. Files, folders and addresses go to a recording xdg-open, which must exist before the
// helper is called; it runs as a separate process, so tests wait for its calls before reading
// them. Language and display name are shared by the process, so the fixture sets the name first
// and resets the language afterwards.
constexpr int kGerman = 7;
constexpr int kJapanese = 13;

class DialogHelpersTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Message boxes without a caption of their own show this name, so it has to be known
        // before the captions can be compared.
        wxTheApp->SetAppDisplayName("Magnora Test");
    }
    void TearDown() override
    {
        // Tests here switch to German and Japanese, and the language would otherwise carry over to
        // the next test.
        SetLanguage(0);
        DeleteLocale();
        WindowTest::TearDown();
    }
};

TEST(MnemonicLetters, EachLabelGetsTheFirstFreeLetterByPositionAcrossItsWords)
{
    struct Case {
        const char* what;
        std::vector<const char*> labels;  // UTF-8
        // The letters already taken go in, and the same text comes back with each newly given
        // letter appended in upper case: "op" becomes "opE". A letter reserved by an existing mark
        // is not added, which is why "Preview" beside "&Print" returns just "R".
        const char* used;
        std::vector<const char*> expected;
        const char* returned;
    } const cases[] = {
        {"Open takes O, Options its second letter", {"Open", "Options"}, "", {"&Open", "O&ptions"}, "OP"},
        {"an accelerator after a tab is kept as it is", {"Save\tCtrl+S", "Show\tCtrl+H"}, "",
         {"&Save\tCtrl+S", "S&how\tCtrl+H"}, "SH"},
        {"a marked P reserves the letter for every label", {"Preview", "&Print"}, "", {"P&review", "&Print"}, "R"},
        {"a mark in the accelerator part reserves nothing", {"Paste\tCtrl+&P", "Print"}, "",
         {"&Paste\tCtrl+&P", "P&rint"}, "PR"},
        {"all words are tried at one position before the next", {"Open", "Open Other"}, "",
         {"&Open", "O&pen Other"}, "OP"},
        {"letters used elsewhere are compared in upper case", {"Open"}, "op", {"Op&en"}, "opE"},
        {"letters outside A to Z are passed over", {"\xC3\x9C" "ber"}, "", {"\xC3\x9C" "&ber"}, "B"},
        {"no free letter, an empty label: unchanged", {"AB", ""}, "AB", {"AB", ""}, "AB"},
        {"a label with a trailing & only reserves nothing", {"Go&", "Get"}, "", {"Go&", "&Get"}, "G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<wxString> labels;
        for (const char* label : c.labels)
            labels.push_back(wxString::FromUTF8(label));
        std::vector<wxString> expected;
        for (const char* label : c.expected)
            expected.push_back(wxString::FromUTF8(label));
        // The labels are changed in place while the letters are the return value, so both need
        // checking.
        EXPECT_EQ(AssignMnemonicLetters(labels, c.used, false), c.returned);
        EXPECT_EQ(labels, expected);
    }

    std::vector<wxString> labels = {"Open", "Options"};
    EXPECT_EQ(AssignMnemonicLetters(labels, "x", true), "x") << "a complex script gives out no letters";
    EXPECT_EQ(labels, (std::vector<wxString>{"Open", "Options"}));
}

TEST_F(DialogHelpersTest, MnemonicsGoToButtonsCheckBoxesAndTheLastOfNeighbouringStaticBoxes)
{
    // Windows made with new belong to their parent, so nothing here is deleted by hand.
    auto* dialog = new wxDialog(frame(), wxID_ANY, "Mnemonics");
    auto* panel = new wxPanel(dialog);
    auto* inner = new wxButton(panel, wxID_ANY, "Browse");
    auto* open = new wxButton(dialog, wxID_ANY, "Open");
    auto* options = new wxCheckBox(dialog, wxID_ANY, "Options");
    // These three boxes are created one after another and so are neighbouring siblings; just the
    // last of them gets a letter. "O" has gone to Open by then, so Output takes its second letter,
    // "U".
    auto* first = new wxStaticBox(dialog, wxID_ANY, "Size");
    auto* second = new wxStaticBox(dialog, wxID_ANY, "Method");
    auto* third = new wxStaticBox(dialog, wxID_ANY, "Output");
    // Buttons with the standard OK and Cancel ids stay unmarked, and their letters are missing
    // from the returned text too.
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    auto* cancel = new wxButton(dialog, wxID_CANCEL, "Cancel");

    // The panel's button comes first: children are visited before their parents' later siblings.
    EXPECT_EQ(AssignMnemonics(dialog, ""), "BOPU");
    EXPECT_EQ(inner->GetLabel(), "&Browse");
    EXPECT_EQ(open->GetLabel(), "&Open");
    EXPECT_EQ(options->GetLabel(), "O&ptions");
    EXPECT_EQ(first->GetLabel(), "Size");
    EXPECT_EQ(second->GetLabel(), "Method");
    EXPECT_EQ(third->GetLabel(), "O&utput");
    EXPECT_EQ(ok->GetLabel(), "OK");
    EXPECT_EQ(cancel->GetLabel(), "Cancel");

    auto* japanese = new wxDialog(frame(), wxID_ANY, "Japanese");
    auto* button = new wxButton(japanese, wxID_ANY, "Open");
    // Under Japanese no letters are given out: the "Q" passed in comes back alone and the label
    // stays as it was.
    SetLanguage(kJapanese);
    EXPECT_EQ(AssignMnemonics(japanese, "Q"), "Q");
    EXPECT_EQ(button->GetLabel(), "Open");
}

TEST_F(DialogHelpersTest, OkCancelRowHasItsSpacersBordersAndTranslatedLabels)
{
    for (const int language : {0, kGerman}) {
        for (const bool bottom : {false, true}) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", bottom spacer " << bottom);
            SetLanguage(language);
            auto* dialog = new wxDialog(frame(), wxID_ANY, "Row");
            auto* content = new wxBoxSizer(wxVERTICAL);
            wxSizer* top = CreateOkCancelSizer(dialog, content, bottom);
            // The dialog takes over the outer sizer, and with it the content sizer and the button
            // row inside.
            dialog->SetSizer(top);

            const wxSizerItemList& items = top->GetChildren();
            // Spacer, content, spacer and buttons make 4; the optional bottom spacer is the fifth.
            // This is an ASSERT because the items are indexed below.
            ASSERT_EQ(items.size(), bottom ? 5u : 4u);
            const std::vector<wxSizerItem*> item(items.begin(), items.end());
            EXPECT_TRUE(item[0]->IsSpacer());
            EXPECT_EQ(item[0]->GetSize().y, 14);
            EXPECT_EQ(item[1]->GetSizer(), content);
            // Proportion 1 gives the content all the spare height, while the button row, with 0,
            // keeps its own.
            EXPECT_EQ(item[1]->GetProportion(), 1);
            EXPECT_EQ(item[1]->GetFlag(), wxEXPAND | wxLEFT | wxRIGHT);
            EXPECT_EQ(item[1]->GetBorder(), 20);
            EXPECT_TRUE(item[2]->IsSpacer());
            EXPECT_EQ(item[2]->GetSize().y, 12);
            auto* buttons = dynamic_cast<wxStdDialogButtonSizer*>(item[3]->GetSizer());
            ASSERT_NE(buttons, nullptr);
            EXPECT_EQ(item[3]->GetProportion(), 0);
            EXPECT_EQ(item[3]->GetFlag(), wxEXPAND | wxRIGHT);
            EXPECT_EQ(item[3]->GetBorder(), 8);
            if (bottom) {
                EXPECT_TRUE(item[4]->IsSpacer());
                EXPECT_EQ(item[4]->GetSize().y, 20);
            }
            EXPECT_EQ(buttons->GetAffirmativeButton()->GetLabel(), language ? "OK" : "OK");
            EXPECT_EQ(buttons->GetCancelButton()->GetLabel(), language ? "Abbrechen" : "Cancel");
            // Each of the four combinations builds its own dialog, which goes before the next one
            // is made.
            dialog->Destroy();
        }
    }
    EXPECT_EQ(GetDialogBorder(), 20);
    EXPECT_EQ(GetDialogSpacing(), 20);
}

// What a message box would have shown, answered without showing the native dialog.
struct ShownMessage {
    wxString caption;
    wxString message;
    long style = 0;
};

ModalDialogScript AnswerMessageBoxes(std::vector<ShownMessage>& shown, int answer)
{
    // The list is captured by reference and must outlive the script; the answer is copied.
    return ModalDialogScript([&shown, answer](wxDialog* dialog) {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        // Any other dialog is cancelled without being recorded, so it cannot pass for a message
        // box in the list.
        if (!box)
            return static_cast<int>(wxID_CANCEL);
        shown.push_back({box->GetCaption(), box->GetMessage(), box->GetMessageDialogStyle()});
        // A value other than wxID_NONE is taken as the dialog's result, so no native box appears
        // and the test does not block.
        return answer;
    });
}

TEST_F(DialogHelpersTest, QuestionsAndWarningsNameTheApplicationWhenGivenNoCaption)
{
    std::vector<ShownMessage> shown;
    {
        // Each answer has its own block, so that one script is gone before the next takes over.
        ModalDialogScript script = AnswerMessageBoxes(shown, wxID_YES);
        EXPECT_TRUE(AskQuestion("Replace it?", frame(), ""));
        EXPECT_TRUE(AskQuestion("Replace it?", frame(), "Replace"));
    }
    {
        ModalDialogScript script = AnswerMessageBoxes(shown, wxID_NO);
        EXPECT_FALSE(AskQuestion("Replace it?", frame(), ""));
    }
    {
        ModalDialogScript script = AnswerMessageBoxes(shown, wxID_OK);
        ShowWarning("Careful.", frame(), "");
        ShowWarning("Careful.", frame(), "Heads up");
        // The message is passed through as given; the language affects the word added to the
        // default caption, here "Warnung".
        SetLanguage(kGerman);
        ShowWarning("Careful.", frame(), "");
    }
    // Two, one and three calls make 6. The loop below uses the same index for the expected rows,
    // so a different count must stop the test here.
    ASSERT_EQ(shown.size(), 6u);
    // wxICON_MASK does not include the bit for "no icon", so it is added; otherwise the "Heads up"
    // row could not be told from a style with no icon bit set.
    const long kIcons = wxICON_MASK | wxICON_NONE;
    const struct {
        const char* caption;
        long icon;
        long buttons;
    } expected[] = {
        {"Magnora Test", wxICON_QUESTION, wxYES_NO},
        {"Replace", wxICON_QUESTION, wxYES_NO},
        {"Magnora Test", wxICON_QUESTION, wxYES_NO},
        {"Magnora Test - Warning", wxICON_WARNING, wxOK},
        {"Heads up", wxICON_NONE, wxOK},
        {"Magnora Test - Warnung", wxICON_WARNING, wxOK},
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(expected[i].caption);
        EXPECT_EQ(shown[i].caption, wxString::FromUTF8(expected[i].caption));
        EXPECT_EQ(shown[i].style & kIcons, expected[i].icon);
        // wxCANCEL is part of the mask so that an unexpected Cancel button would fail the
        // comparison.
        EXPECT_EQ(shown[i].style & (wxYES_NO | wxOK | wxCANCEL), expected[i].buttons);
        EXPECT_TRUE(shown[i].style & wxCENTRE);
    }
}

// Decodes a file URL the way an independent library does.
std::string UnquoteWithPython(const std::string& url)
{
    // The URL is passed as an argument of its own, so quotes in it cannot upset the script. The
    // script writes raw bytes without a line end, which lets the result be compared with the path
    // byte for byte.
    const testsupport::ToolResult result = testsupport::RunTool(
        {"python3", "-c", "import sys, urllib.parse; sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(sys.argv[1]))",
         url});
    EXPECT_EQ(result.exitCode, 0);
    return result.out;
}

TEST_F(DialogHelpersTest, LocalPathsReachTheBrowserAsFileUrlsThatDecodeBackToThePath)
{
    if (!testsupport::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    RecordingProgram opener("xdg-open");
    // Each path holds something that would change its meaning if left as it is: "#" starts a
    // fragment, "?" a query, and "%" an escape. Blanks and non-ASCII letters must be encoded as
    // well.
    const std::string paths[] = {
        "/photos/my holiday/beach 1.jpg",
        "/photos/#1 best.jpg",
        "/photos/100% crop.jpg",
        "/photos/why?.jpg",
        "/photos/Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBC" "nchen \xE5\x86\x99\xE7\x9C\x9F.jpg",
        "/photos/a&b=c;d+e'f.jpg",
    };
    for (const std::string& path : paths)
        OpenInBrowser(wxString::FromUTF8(path.c_str()));
    ASSERT_TRUE(opener.WaitForCalls(std::size(paths)));

    // Each call is a single argument: a URL with no character that means something in a URL.
    std::vector<std::string> urls;
    for (const auto& call : opener.Calls()) {
        ASSERT_EQ(call.size(), 1u);
        urls.push_back(call[0]);
    }
    // The openers run side by side and may report in any order, so both lists are sorted before
    // they are compared.
    std::sort(urls.begin(), urls.end());
    std::vector<std::string> expected;
    for (const std::string& path : paths)
        expected.push_back(BrowserAddress(wxString::FromUTF8(path.c_str())));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(urls, expected);

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string url = BrowserAddress(wxString::FromUTF8(path.c_str()));
        ASSERT_EQ(url.rfind("file://", 0), 0u);
        EXPECT_EQ(url.find_first_of(" #?&;=+'", 7), std::string::npos);
        EXPECT_EQ(UnquoteWithPython(url.substr(7)), path);
    }
    EXPECT_EQ(BrowserAddress("/photos/my holiday.jpg"), "file:///photos/my%20holiday.jpg");
    // Web addresses keep their own syntax: only blanks are written out.
    EXPECT_EQ(BrowserAddress("https://example.org/a b?x=1#top"), "https://example.org/a%20b?x=1#top");
}

TEST_F(DialogHelpersTest, RevealOpensTheFolderOfAFileOrTheFolderItself)
{
    testsupport::TempDir dir;
    const std::string base = dir.path() + "/Summer 2020";
    std::filesystem::create_directories(base + "/raw");
    testsupport::WriteFileBytes(base + "/beach #1.jpg", "x");

    RecordingProgram opener("xdg-open");
    const wxString previous = wxGetCwd();
    // The paths below are relative, so they resolve against the working directory. That belongs to
    // the whole process and is put back at the end.
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(base.c_str())));
    const struct {
        const char* given;
        std::string revealed;
        std::string absolute;
    } cases[] = {
        {"raw/../beach #1.jpg", base, base + "/beach #1.jpg"},
        {"raw/", base + "/raw", base + "/raw/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        wxFileName name(wxString::FromUTF8(c.given));
        // The recorder keeps the calls of earlier cases, so each round waits for one more than
        // were there before.
        const size_t before = opener.Calls().size();
        RevealInFinder(name);
        // The helper rewrites the caller's wxFileName in place: "raw/../beach #1.jpg" becomes
        // absolute and loses its "raw/.." detour.
        EXPECT_EQ(name.GetFullPath().utf8_string(), c.absolute);
        ASSERT_TRUE(opener.WaitForCalls(before + 1));
        // The opener gets a plain path with its blank, not a file URL. For "raw/" the closing
        // slash is dropped here, though the wxFileName keeps it.
        EXPECT_EQ(opener.Calls().back(), std::vector<std::string>{c.revealed});
    }
    wxSetWorkingDirectory(previous);
}

TEST_F(DialogHelpersTest, ImagesComeFromCountedBlocks)
{
    wxImage source(3, 2);
    // The coloured pixel is the last one of the 3 x 2 picture, so finding it again shows that the
    // data was decoded to its end.
    source.SetRGB(2, 1, 10, 20, 30);
    // The handler list is global and takes ownership, so a handler is added just when none is
    // registered yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_PNG));
    // The block is a 4-byte count in the machine's byte order followed by that many bytes of
    // picture; an 80-byte PNG would make a block of 84.
    std::string block(4 + out.GetSize(), '\0');
    const uint32_t count = static_cast<uint32_t>(out.GetSize());
    std::memcpy(&block[0], &count, 4);
    out.CopyTo(&block[4], out.GetSize());

    const wxImage image = CreateImageFromData(block.data(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(3, 2));
    EXPECT_EQ(image.GetRed(2, 1), 10);
    EXPECT_EQ(image.GetBlue(2, 1), 30);

    // A count that covers only part of the picture gives no image, and says nothing.
    const uint32_t shortCount = count / 2;
    // The picture bytes stay complete and just the count is halved, so a failure here shows that
    // reading stops at the count.
    std::memcpy(&block[0], &shortCount, 4);
    EXPECT_FALSE(CreateImageFromData(block.data(), wxBITMAP_TYPE_PNG).IsOk());
    EXPECT_FALSE(CreateImageFromData(nullptr, wxBITMAP_TYPE_PNG).IsOk());
}

}  // namespace
