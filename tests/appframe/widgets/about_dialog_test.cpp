// The About box: its page text, release date and thanks, and the dialog itself in a real modal loop
// (title, sizes, the picture in the in-memory file system, a link opening the browser).
#include "appframe/about_dialog.h"
#include "appframe/language.h"
#include "support/recording_program.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/filesys.h>
#include <wx/html/htmlcell.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <string>

namespace {

using testsupport::ModalDialogScript;
using testsupport::RunWhenShown;

// Tests the About box first as text, then as a live dialog. The page, thanks and date builders are
// called directly and their strings compared. The dialog tests install a ModalDialogScript before
// calling ShowAboutDialog, which returns only once the dialog is closed. The script's callback
// therefore queues the checks with RunWhenShown, and those checks must end the dialog themselves.
// The language is shared by the whole process, so the fixture puts it back after each of its
// tests.
constexpr int kGerman = 7;

wxArrayString Texts(std::initializer_list<const char*> texts)
{
    wxArrayString list;
    // Decoding is spelled out as UTF-8 so that the result does not depend on the locale, which
    // these tests change.
    for (const char* text : texts)
        list.push_back(wxString::FromUTF8(text));
    return list;
}

bool PictureInMemory()
{
    wxFileSystem files;
    // OpenFile returns a new object that the caller owns, or null when nothing answers to the
    // name, so the result must be deleted here.
    wxFSFile* file = files.OpenFile("memory:about.png");
    delete file;
    return file != nullptr;
}

size_t Count(const wxString& text, const wxString& part)
{
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches would count too:
    // "aa" occurs twice in "aaa". The "<hr>" counted below cannot overlap itself.
    for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class AboutDialogTest : public testsupport::WindowTest {
protected:
    void TearDown() override
    {
        // A language chosen by one test would otherwise still be in force in the next, whose
        // expected texts are English. The base class cleans up last.
        SetLanguage(0);
        DeleteLocale();
        WindowTest::TearDown();
    }
};

TEST_F(AboutDialogTest, PageNamesTheProductWithVersionAndWordSize)
{
    AboutPageParts parts;
    parts.title = "Quormel Magnora Pro";
    parts.versionText = "7.1";
    // Chosen to exercise the hex form: 5 needs a leading zero and 10 becomes a letter, giving
    // "#050aff" in lower case.
    parts.background = wxColour(5, 10, 255);
    parts.releaseDate = "09 March 2020";
    const wxString page = BuildAboutPage(parts, kAboutCreditJpeg | kAboutCreditLibTiff, wxArrayString(), wxArrayString());
    EXPECT_TRUE(page.StartsWith("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"));
    EXPECT_NE(page.find("<body bgcolor=\"#050aff\">"), wxString::npos);
    EXPECT_NE(page.find("<center><img src=\"memory:about.png\"></center><br><br><font size=+1>"
                        "<center><b>Quormel Magnora Pro 7.1&nbsp;(64-bit)</b></center></font>"),
              wxString::npos);
    EXPECT_NE(page.find("<tr><td>Release date:</td><td>09 March 2020</td></tr></table>"), wxString::npos);
    EXPECT_NE(page.find("This software uses wxWidgets. For more information go to: <a href="), wxString::npos);
    EXPECT_NE(page.find("<hr>This software is based in part on the work of the Independent JPEG Group"), wxString::npos);
    EXPECT_NE(page.find("<hr>This software uses LibTIFF which is:<br><br>Copyright"), wxString::npos);
    EXPECT_TRUE(page.EndsWith("</body></html>"));

    // Without a version the heading keeps the blank after the title.
    parts.versionText.clear();
    EXPECT_NE(BuildAboutPage(parts, 0, wxArrayString(), wxArrayString())
                  .find("<center><b>Quormel Magnora Pro &nbsp;(64-bit)</b></center>"),
              wxString::npos);
}

TEST_F(AboutDialogTest, CreditsAndListsAddTheirSectionsOnlyWhenPresent)
{
    AboutPageParts parts;
    parts.title = "Magnora";
    const struct {
        const char* what;
        uint32_t credits;
        wxArrayString photos;
        wxArrayString thanks;
        // The toolkit's notice accounts for one rule and each optional section brings its own, so
        // any single option gives 2.
        size_t rules;
        const char* contains;
    } cases[] = {
        {"nothing optional: only the toolkit's rule", 0, {}, {}, 1, nullptr},
        {"the JPEG credit", kAboutCreditJpeg, {}, {}, 2, "Independent JPEG Group"},
        {"the LibTIFF notice", kAboutCreditLibTiff, {}, {}, 2, "Sam Leffler"},
        {"photo credits, one line each", 0, Texts({"Lake by A. Person", "Dunes by B. Person"}), {}, 2,
         "<hr>Photo copyrights:<br><br>Lake by A. Person<br>Dunes by B. Person</body>"},
        {"thanks", 0, {}, Texts({"Ann", "Bob"}), 2, "<hr>Special thanks to:<br><br>Ann, Bob</body>"},
        {"an address parameter that reads as an entity is escaped", 0, Texts({"<a href=\"x?a=1&lang=de\">x</a>"}),
         {}, 2, "a=1&%6Cang=de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Thanks come before photos here, the reverse of the order in the case table. Both have
        // the same type, so the compiler would not notice a swap.
        const wxString page = BuildAboutPage(parts, c.credits, c.thanks, c.photos);
        EXPECT_EQ(Count(page, "<hr>"), c.rules);
        if (c.contains) {
            EXPECT_NE(page.find(wxString::FromUTF8(c.contains)), wxString::npos) << page.utf8_string();
        }
        // An HTML reader can take "&lang" for a character entity. Writing the "l" as %6C breaks up
        // the name, yet the address still decodes to "lang".
        EXPECT_EQ(page.find("&lang="), wxString::npos);
    }
}

TEST_F(AboutDialogTest, ThanksStartANewLineBeforeReaching71Characters)
{
    // The lengths are picked to land on either side of the limit. In the last case the second line
    // starts with 4 characters of <br>, then 30 and a comma, which is 35; 35 + 30 = 65 stays below
    // 71, so the fourth name joins it.
    const std::string thirty(30, 'a');
    const std::string twenty(20, 'b');
    const struct {
        const char* what;
        wxArrayString names;
        std::string expected;
    } cases[] = {
        {"one name", Texts({"Ann"}), "Ann"},
        {"short names on one line", Texts({"Ann", "Bob", "Cy"}), "Ann, Bob, Cy"},
        // 30 + ", " + 30 = 62 characters; the line with its comma is 63, and 63 + 20 reaches 71.
        {"a name that would reach 71 starts a new line",
         Texts({thirty.c_str(), thirty.c_str(), twenty.c_str()}),
         thirty + ", " + thirty + ",<br>" + twenty},
        // 63 + 7 = 70 stays below.
        {"a name that stays below 71 joins the line", Texts({thirty.c_str(), thirty.c_str(), "1234567"}),
         thirty + ", " + thirty + ", 1234567"},
        {"the new line counts its own <br>", Texts({thirty.c_str(), thirty.c_str(), thirty.c_str(), thirty.c_str()}),
         thirty + ", " + thirty + ",<br>" + thirty + ", " + thirty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WrapThanks(c.names).utf8_string(), c.expected);
    }
    EXPECT_EQ(WrapThanks(wxArrayString()), "");
}

TEST_F(AboutDialogTest, ReleaseDateFollowsTheLanguage)
{
    // The two inputs act separately: the language picks the month's name and the locale code picks
    // the layout. With language 0, "ja_JP" therefore puts an English "March" between the Japanese
    // year and day signs, and "fr_FR" gets the same text as "en_GB".
    const struct {
        int language;
        const char* code;
        const char* expected;
    } cases[] = {
        {0, "en_GB", "09 March 2020"},
        {0, "fr_FR", "09 March 2020"},
        {0, "ja_JP", "2020\xE5\xB9\xB4March09\xE6\x97\xA5"},
        {kGerman, "de_DE", "09. M\xC3\xA4rz 2020"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SetLanguage(c.language);
        // The input has the form of the compiler's __DATE__, where a one-digit day is padded with
        // a blank; the result shows it as "09".
        EXPECT_EQ(FormatReleaseDate("Mar  9 2020", c.code).utf8_string(), c.expected);
    }
    // The last case leaves German active, which would turn the next month into a German name.
    SetLanguage(0);
    EXPECT_EQ(FormatReleaseDate("Dec 31 1999", "en_GB"), "31 December 1999");
    // In turn: nothing at all, an unknown month, text of the right length shifted by one
    // character, a day out of range, and a text cut short.
    for (const char* unreadable : {"", "Foo  9 2020", "ar  9 2020 ", "Mar 40 2020", "Mar"})
        EXPECT_EQ(FormatReleaseDate(unreadable, "en_GB"), "") << unreadable;
    EXPECT_EQ(FormatReleaseDate(nullptr, "en_GB"), "");
}

// Finds the first cell of the page, in reading order, that is part of a link.
wxHtmlCell* FirstLinkCell(wxHtmlCell* cell)
{
    for (; cell; cell = cell->GetNext()) {
        // Containers are passed over even if they carry a link, so the result is a leaf whose own
        // rectangle can be clicked.
        if (!cell->GetFirstChild() && cell->GetLink())
            return cell;
        // A leaf has no first child, so the recursive call gets null, skips its loop and returns
        // null.
        if (wxHtmlCell* inner = FirstLinkCell(cell->GetFirstChild()))
            return inner;
    }
    return nullptr;
}

TEST_F(AboutDialogTest, DialogShowsThePageAndALinkClickOpensTheBrowser)
{
    testsupport::RecordingProgram opener("xdg-open");
    SetLanguage(kGerman);
    bool checked = false;
    ModalDialogScript script([&](wxDialog* dialog) {
        // The dialog pointer is captured by value because this lambda runs after the outer
        // callback has returned and its parameter is gone.
        RunWhenShown(dialog, [&, dialog] {
            // The literal is split because "b" is a hex digit and would be read as part of the
            // \x9C escape. The same goes for the "e" in the button label below.
            EXPECT_EQ(dialog->GetTitle(), wxString::FromUTF8("\xC3\x9C" "ber Quormel Magnora Pro 7.1"));
            EXPECT_TRUE(PictureInMemory());
            auto* html = dynamic_cast<MyHtmlWindow*>(wxWindow::FindWindowByName("htmlWindow", dialog));
            auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
            ASSERT_NE(html, nullptr);
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->GetLabel(), wxString::FromUTF8("Schlie\xC3\x9F" "en"));
            EXPECT_EQ(close->GetName(), "button");
            EXPECT_EQ(dialog->GetDefaultItem(), close);
            EXPECT_EQ(html->GetMinSize(), wxSize(456, 464));
            EXPECT_GE(html->GetSize().x, 456);
            EXPECT_NE(html->ToText().find("Release date:"), wxString::npos);

            // A real click on the link: the browser gets the address, the page stays.
            const wxString before = html->ToText();
            wxHtmlCell* link = FirstLinkCell(html->GetInternalRepresentation());
            ASSERT_NE(link, nullptr);
            // The middle of the cell, in page coordinates that ignore scrolling.
            const wxPoint inPage = link->GetAbsPos() + wxPoint(link->GetWidth() / 2, link->GetHeight() / 2);
            int unitX = 0;
            int unitY = 0;
            html->GetScrollPixelsPerUnit(&unitX, &unitY);
            // Scroll takes units, not pixels. With 16-pixel units and a link at y = 500, (500 -
            // 40) / 16 = 28 units scrolls 448 pixels and leaves the link 52 below the top edge. A
            // unit of 0 means no vertical scrolling and must not be divided by.
            html->Scroll(0, unitY > 0 ? std::max(0, inPage.y - 40) / unitY : 0);
            testsupport::PumpPending();
            const wxPoint onScreen = html->ClientToScreen(html->CalcScrolledPosition(inPage));
            wxUIActionSimulator mouse;
            mouse.MouseMove(onScreen);
            // The move is delivered before the click, so the window already knows that the pointer
            // is over the link.
            testsupport::PumpPending();
            mouse.MouseClick();
            // The opener runs as a separate process, so its call arrives some time after the
            // click.
            EXPECT_TRUE(testsupport::PumpUntil([&] { return !opener.Calls().empty(); }));
            EXPECT_EQ(opener.Calls().at(0), std::vector<std::string>{"https://www.wxwidgets.org"});
            EXPECT_EQ(html->ToText(), before);
            EXPECT_EQ(html->GetOpenedPage(), "");
            // Set after all the checks, so that a failed ASSERT, which leaves only this lambda,
            // still shows up as a failure outside.
            checked = true;
            testsupport::SendButtonClick(close);
        });
        // wxID_NONE lets the dialog be shown as usual; another value would be taken as its answer.
        return static_cast<int>(wxID_NONE);
    });
    ShowAboutDialog(frame(), "Quormel Magnora Pro", "7.1", kAboutCreditJpeg | kAboutCreditLibTiff,
                    Texts({"Ann", "Bob", "Cy"}), wxArrayString());
    EXPECT_TRUE(checked);
    EXPECT_FALSE(PictureInMemory());
    EXPECT_EQ(script.entered(), 1);
}

TEST_F(AboutDialogTest, EachShowingAddsThePictureAndRemovesItAfterwards)
{
    int shown = 0;
    ModalDialogScript script([&](wxDialog* dialog) {
        RunWhenShown(dialog, [&, dialog] {
            ++shown;
            EXPECT_TRUE(PictureInMemory());
            EXPECT_EQ(dialog->GetTitle(), "About Magnora");  // no version, no trailing blank
            dialog->EndModal(wxID_CANCEL);
        });
        return static_cast<int>(wxID_NONE);
    });
    // Two rounds show that the picture's name is free again: a leftover from the first showing
    // would collide with the second.
    for (int i = 0; i < 2; ++i) {
        ShowAboutDialog(nullptr, "Magnora", "", 0, wxArrayString(), wxArrayString());
        EXPECT_FALSE(PictureInMemory());
    }
    EXPECT_EQ(shown, 2);
}

TEST(Screens, AboutBox)
{
    ModalDialogScript script([](wxDialog* dialog) {
        RunWhenShown(dialog, [dialog] {
            // EXPECT rather than ASSERT, since a failed screenshot must still reach EndModal or
            // the modal loop would go on.
            EXPECT_TRUE(testsupport::SaveScreenshot(dialog, "about_box"));
            dialog->EndModal(wxID_CANCEL);
        });
        return static_cast<int>(wxID_NONE);
    });
    ShowAboutDialog(nullptr, "Quormel Magnora Pro", "7.1", kAboutCreditJpeg | kAboutCreditLibTiff,
                    Texts({"Ann Example", "Bob Example", "Cy Example"}), wxArrayString());
    // The loop walks a copy because destroying windows changes the global list. Destroy only
    // schedules the deletion of a top-level window, so events are pumped until the list is empty.
    for (wxWindow* window : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
        window->Destroy();
    testsupport::PumpUntil([] { return wxTopLevelWindows.empty(); });
}

}  // namespace
