/*
 * Checks the translations on their whole way from the text sources to the labels on screen.
 * ReadEntries parses the sources independently, and its result is compared with the table built
 * into the program; the table's placeholders are then checked with FormatSpecifiersMatch, whose
 * rules have a test of their own. The generator runs as a separate process on altered copies of
 * the sources. The lookup tests switch a language that is shared by the whole process, so their
 * fixture returns to English and restores the translation hook after each test.
 */
#include "appframe/format_specifiers.h"
#include "appframe/language.h"
#include "appframe/translation.h"
#include "appframe/translation_catalogue.h"
#include "foundation/translation_hook.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wx/stockitem.h>
#include <wx/translation.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The number serves both as the argument of SetLanguage and as the row of German texts in the
// catalogue, so it must follow the order of languages.txt.
constexpr int kGerman = 7;

// The test data folder is <source>/tests/data; the translation sources sit in <source>/data.
std::string TranslationSourceFolder()
{
    // An unset variable gives an empty string rather than a failure here; the callers assert on it
    // with a message.
    const char* data = std::getenv("MAGNORA_TEST_DATA");
    if (!data)
        return std::string();
    // Two steps up lead from "/src/tests/data" to "/src", and so to "/src/data/translations". The
    // variable must not end in a slash, as the first step would then remove only that.
    return (fs::path(data).parent_path().parent_path() / "data" / "translations").string();
}

// An independent reader of the one-line "keyword "text"" entries of the translation sources.
std::string Unquote(const std::string& line, const std::string& keyword)
{
    // For the keyword msgid the prefix is everything up to and including the opening quote. The
    // caller must pass a line that starts with the keyword, since an empty one has no last
    // character to look at.
    const std::string prefix = keyword + " \"";
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    EXPECT_EQ(line.back(), '"') << line;
    std::string text;
    // The bound i + 1 < size leaves out the closing quote.
    for (size_t i = prefix.size(); i + 1 < line.size(); ++i) {
        if (line[i] == '\\') {
            const char escaped = line[++i];
            text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        } else {
            text += line[i];
        }
    }
    return text;
}

// Keeps the entries in file order, duplicates included, because the order is part of what is
// tested. A msgstr line completes the latest msgid, and one before the first msgid is ignored.
std::vector<std::pair<std::string, std::string>> ReadEntries(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a plain prefix test.
        if (line.rfind("msgid ", 0) == 0)
            entries.emplace_back(Unquote(line, "msgid"), std::string());
        else if (line.rfind("msgstr ", 0) == 0 && !entries.empty())
            entries.back().second = Unquote(line, "msgstr");
    }
    return entries;
}

// A wxString made directly from a narrow literal is converted by the current locale's encoding, so
// texts with bytes beyond ASCII go through this instead.
wxString Utf8(const char* text)
{
    return wxString::FromUTF8(text);
}

class TranslationTest : public ::testing::Test {
protected:
    // The hook is global, so the one found at the start is kept and put back. It is restored last
    // in TearDown, after the language and locale calls, so that nothing they do to it remains.
    void SetUp() override { m_previousHook = GetTranslationHook(); }
    void TearDown() override
    {
        SetLanguage(0);
        DeleteLocale();
        SetTranslationHook(m_previousHook);
    }

private:
    TranslationHook m_previousHook = nullptr;
};

TEST_F(TranslationTest, CatalogueHoldsTheCommittedSourcesInByteOrder)
{
    const std::string folder = TranslationSourceFolder();
    ASSERT_FALSE(folder.empty()) << "MAGNORA_TEST_DATA is not set";
    const TranslationCatalogue& catalogue = GetTranslationCatalogue();

    const auto keys = ReadEntries(folder + "/magnora.pot");
    // The count is fixed, so adding or removing an English text means changing this number as
    // well. Both sizes are asserted because the loop below uses one index for both lists.
    ASSERT_EQ(keys.size(), 521u);
    ASSERT_EQ(catalogue.textCount, keys.size());
    for (uint32_t i = 0; i < catalogue.textCount; ++i) {
        ASSERT_NE(catalogue.texts[i], nullptr);
        EXPECT_EQ(std::string(catalogue.texts[i]), keys[i].first) << "text " << i;
        EXPECT_GT(std::strlen(catalogue.texts[i]), 0u) << "text " << i;
        // Byte order of UTF-8 is code-point order; the lookup relies on it being strict.
        if (i > 0) {
            // string_view compares bytes as unsigned values, so bytes from 0x80 up sort after
            // ASCII. Strictly less also rules out duplicates.
            EXPECT_LT(std::string_view(catalogue.texts[i - 1]), std::string_view(catalogue.texts[i])) << "text " << i;
        }
    }

    std::vector<std::string> codes;
    // Blank lines and lines starting with # do not count; the remaining lines give the languages
    // their numbers, starting at 0.
    std::ifstream languages(folder + "/languages.txt");
    for (std::string line; std::getline(languages, line);) {
        if (!line.empty() && line[0] != '#')
            codes.push_back(line);
    }
    ASSERT_EQ(catalogue.languageCount, codes.size());
    for (uint32_t l = 0; l < catalogue.languageCount; ++l)
        EXPECT_EQ(std::string(catalogue.languageCodes[l]), codes[l]);
    // A null pointer follows the last code, so the list can be walked without knowing its length.
    EXPECT_EQ(catalogue.languageCodes[catalogue.languageCount], nullptr);

    // Every German source entry sits at its key's index; everything else German is untranslated.
    std::vector<std::string> german(catalogue.textCount);
    // Texts without a German entry keep the empty string they start with, which is what a null
    // pointer in the table is turned into for the comparison below.
    for (const auto& entry : ReadEntries(folder + "/de_DE.po")) {
        for (uint32_t i = 0; i < catalogue.textCount; ++i) {
            if (entry.first == catalogue.texts[i])
                german[i] = entry.second;
        }
    }
    // The table is one flat array with a row of textCount pointers for each language, English
    // first. With 521 texts the German row starts at index 7 * 521 = 3647.
    const char* const* germanRow = catalogue.texts + static_cast<size_t>(kGerman) * catalogue.textCount;
    for (uint32_t i = 0; i < catalogue.textCount; ++i)
        EXPECT_EQ(germanRow[i] ? std::string(germanRow[i]) : std::string(), german[i]) << catalogue.texts[i];
}

// Row 0 is compared with itself, which is not idle: an English text with invalid placeholders does
// not match even its own copy. Null entries are untranslated and have nothing to check.
TEST_F(TranslationTest, EveryTranslationReadsTheArgumentsOfItsEnglishText)
{
    const TranslationCatalogue& catalogue = GetTranslationCatalogue();
    for (uint32_t l = 0; l < catalogue.languageCount; ++l) {
        for (uint32_t i = 0; i < catalogue.textCount; ++i) {
            const char* text = catalogue.texts[static_cast<size_t>(l) * catalogue.textCount + i];
            std::string why;
            if (text) {
                EXPECT_TRUE(FormatSpecifiersMatch(catalogue.texts[i], text, &why))
                    << catalogue.languageCodes[l] << ": " << text << ": " << why;
            }
        }
    }
}

// Arguments are compared by number and type, not by place in the text. "%s" twice reads arguments
// 1 and 2, so "'%2$s' <- '%1$s'" matches, while "%d %s" for "%s %d" would read a number as a
// pointer. Using only "%2$s" is refused as well, because the type of argument 1 is then unknown
// and argument 2 cannot be found reliably.
TEST(FormatSpecifiers, TranslationMustReadTheSameArgumentsByNumber)
{
    const struct {
        const char* what;
        const char* english;
        const char* translation;
        bool matches;
    } cases[] = {
        {"same placeholders", "%d of %d", "%d von %d", true},
        {"positional placeholders reordered", "%1$s runs %2$d times", "%2$d-mal: %1$s", true},
        {"sequential written as positional", "Unable to rename '%s' to '%s'.", "'%2$s' <- '%1$s'", true},
        {"one argument used twice", "%1$s", "%1$s (%1$s)", true},
        {"signedness and radix read the same", "%u", "%x", true},
        {"percent signs are literal", "100%%", "100 %%", true},
        {"width from an argument", "%*d", "%*d", true},
        {"sequential placeholders swapped", "%s %d", "%d %s", false},
        {"text read as a number", "Quit %s", "%d beenden", false},
        {"argument left out", "%s", "nothing", false},
        {"argument added", "Open", "%s", false},
        {"length modifier differs", "%ld", "%d", false},
        {"positional gap", "%1$s %2$s", "%2$s", false},
        {"numbered and unnumbered mixed", "%1$s %2$s", "%1$s %s", false},
        {"width argument lost", "%*d", "%d", false},
        {"writes through an argument", "%s", "%n", false},
        {"unfinished placeholder", "%s", "%s %", false},
        {"unknown conversion", "%s", "%y", false},
        {"English text itself invalid", "%1$s %s", "%1$s %s", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(FormatSpecifiersMatch(c.english, c.translation, &why), c.matches) << c.what;
        // The reason must be given exactly when the texts do not match; a filled reason beside a
        // match is an error too.
        EXPECT_EQ(why.empty(), c.matches) << c.what << ": " << why;
    }
}

// The generator fails the build on a bad source: run the one built with this tree on altered copies.
TEST(CatalogueGenerator, RefusesBadSourcesAndWritesNothing)
{
    // /proc/self/exe names the running test program, and the generator is found relative to it.
    // The path depends on the layout of the build folder, so moving either program means changing
    // it.
    const fs::path generator =
        fs::read_symlink("/proc/self/exe").parent_path() / "../../tools/catalogue_generator/catalogue_generator";
    ASSERT_TRUE(fs::exists(generator)) << generator;
    const std::string folder = TranslationSourceFolder();
    ASSERT_FALSE(folder.empty());

    const struct {
        const char* what;
        const char* file;  // written into the copy; null leaves the copy as it is
        std::string content;
        bool accepted;
    } cases[] = {
        {"the committed sources", nullptr, "", true},
        {"a reordering translation", "fr_FR.po",
         "msgid \"Unable to rename '%s' to '%s'.\"\nmsgstr \"%2$s <- %1$s\"\n", true},
        {"an untranslated entry", "fr_FR.po", "msgid \"Cancel\"\nmsgstr \"\"\n", true},
        {"placeholder of another type", "fr_FR.po", "msgid \"Quit %s\"\nmsgstr \"Quitter %d\"\n", false},
        {"placeholder missing", "fr_FR.po", "msgid \"%d of %d\"\nmsgstr \"%d\"\n", false},
        {"not an English text", "fr_FR.po", "msgid \"Not in the catalogue\"\nmsgstr \"x\"\n", false},
        {"translated twice", "fr_FR.po", "msgid \"Yes\"\nmsgstr \"Oui\"\n\nmsgid \"Yes\"\nmsgstr \"Oui\"\n", false},
        {"invalid UTF-8", "fr_FR.po", "msgid \"Yes\"\nmsgstr \"\xC3\"\n", false},
        {"file of no listed language", "xx_XX.po", "", false},
        {"English texts out of order", "magnora.pot", "msgid \"b\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n", false},
        {"English text twice", "magnora.pot", "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n", false},
        {"empty English text", "magnora.pot", "msgid \"\"\nmsgstr \"\"\n", false},
        {"continuation line", "magnora.pot", "msgid \"a\"\n\"b\"\nmsgstr \"\"\n", false},
    };
    // A new folder for each case keeps one case's altered file from affecting the next.
    for (const auto& c : cases) {
        testsupport::TempDir copy;
        // Only these three are copied, so a French file exists only where the case writes one, and
        // the entries in it are the only French ones.
        for (const char* name : {"languages.txt", "magnora.pot", "de_DE.po"})
            fs::copy_file(folder + "/" + name, copy.File(name));
        // Comes after the copying, so that a case naming magnora.pot replaces the committed file.
        if (c.file)
            testsupport::WriteFileBytes(copy.File(c.file), c.content);
        const std::string output = copy.File("catalogue.cpp");
        const testsupport::ToolResult result = testsupport::RunTool({generator.string(), copy.path(), output});
        // The exit code and the output file must agree: a refused source leaves no file behind
        // that a later build step could pick up.
        EXPECT_EQ(result.exitCode == 0, c.accepted) << c.what;
        EXPECT_EQ(fs::exists(output), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_NE(testsupport::ReadFileBytes(output).find("\"Cancel\""), std::string::npos) << c.what;
        }
    }
}

// In English the lookup returns a reference to its own argument, so addresses are compared and not
// contents. This covers keys, texts that are no keys and the empty text alike.
TEST_F(TranslationTest, EnglishReturnsTheGivenTextObject)
{
    SetLanguage(0);
    for (const char* text : {"Cancel", "Abort", "not a key", ""}) {
        const wxString english(text);
        EXPECT_EQ(&GetTranslation(english), &english) << text;
    }
}

TEST_F(TranslationTest, GermanTranslatesKeysOnly)
{
    SetLanguage(kGerman);
    // The keys on both ends and the texts just outside them test the limits of the search: "!"
    // sorts before "#10 Envelope" and "zzz" after "point". The last case has 8 characters, and a
    // comparison that stopped at the NUL would take it for "Cancel". Literals such as "\xC3\x9F"
    // "en" are split because the e would otherwise be read as another hex digit.
    const struct {
        const char* what;
        wxString text;
        wxString expected;  // empty: the very text object comes back
    } cases[] = {
        {"translated key", "Cancel", "Abbrechen"},
        {"translation with umlaut", "Open", Utf8("\xC3\x96" "ffnen")},
        {"translation with sharp s", "Close", Utf8("Schlie\xC3\x9F" "en")},
        {"translation with placeholders", "%d of %d", "%d von %d"},
        {"key with a trailing blank", "Cancel ", ""},
        {"key in other case", "cancel", ""},
        {"untranslated key", "Abort", ""},
        {"first key, untranslated", "#10 Envelope", ""},
        {"last key, untranslated", "point", ""},
        {"before the first key", "!", ""},
        {"after the last key", "zzz", ""},
        {"empty text", "", ""},
        {"key followed by a NUL", wxString("Cancel\0x", 8), ""},
    };
    // The cases are taken by reference, and the address test compares against the text object
    // inside the table itself.
    for (const auto& c : cases) {
        const wxString& result = GetTranslation(c.text);
        if (c.expected.empty())
            EXPECT_EQ(&result, &c.text) << c.what;
        else
            EXPECT_EQ(result, c.expected) << c.what;
    }
    // Converted once, then served from the cache.
    const wxString cancel("Cancel");
    // Two different string objects hold the same key here, so equal addresses mean that both calls
    // return one stored translation and neither returns its argument.
    EXPECT_EQ(&GetTranslation(cancel), &GetTranslation(wxString("Cancel")));
}

TEST_F(TranslationTest, LanguageArgumentSelectsTheTable)
{
    const wxString cancel("Cancel");
    // English is the current language first, so the German result can only come from the language
    // argument.
    SetLanguage(0);
    EXPECT_EQ(GetTranslationForLanguage(cancel, kGerman), "Abbrechen");
    EXPECT_EQ(&GetTranslationForLanguage(cancel, kCurrentLanguage), &cancel);
    // -1 means the current language, just like kCurrentLanguage. It gives the English object here
    // and "Abbrechen" once German is set below.
    EXPECT_EQ(&GetTranslationForLanguage(cancel, -1), &cancel);
    EXPECT_EQ(&GetTranslationForLanguage(cancel, 13), &cancel) << "Japanese has no entry";
    EXPECT_EQ(&GetTranslationForLanguage(cancel, 25), &cancel) << "no such language";
    SetLanguage(kGerman);
    EXPECT_EQ(GetTranslationForLanguage(cancel, kCurrentLanguage), "Abbrechen");
    EXPECT_EQ(GetTranslationForLanguage(cancel, -1), "Abbrechen");
    // An explicit 0 asks for English even while German is current, and is not taken as "no
    // language given".
    EXPECT_EQ(&GetTranslationForLanguage(cancel, 0), &cancel);
}

// One leading ampersand is removed before the lookup and does not return. "&&Cancel" becomes
// "&Cancel", which is no key and comes back as it is; "&" leaves an empty text.
TEST_F(TranslationTest, LibraryTextsLoseALeadingAmpersand)
{
    const struct {
        int language;
        const char* text;
        const char* expected;
    } cases[] = {
        {0, "&Cancel", "Cancel"},
        {0, "Cancel", "Cancel"},
        {kGerman, "&Cancel", "Abbrechen"},
        {kGerman, "Cancel", "Abbrechen"},
        {kGerman, "&Abort", "Abort"},
        {kGerman, "&&Cancel", "&Cancel"},
        {kGerman, "&", ""},
    };
    for (const auto& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(GetLibraryTranslation(c.text), c.expected) << c.language << " " << c.text;
    }
}

// Whether a text is translated is judged by comparing the result with the text, so "OK", which is
// the same in German, counts as untranslated and gives way to "Close". The alternative is itself
// translated where possible. In English the text is returned and the alternative is not used.
TEST_F(TranslationTest, FallbackAppliesOnlyWhenNothingIsTranslated)
{
    const struct {
        int language;
        const char* text;
        const char* alternative;
        wxString expected;
    } cases[] = {
        {0, "Abort", "Close", "Abort"},
        {kGerman, "Cancel", "Close", "Abbrechen"},
        {kGerman, "Abort", "Close", Utf8("Schlie\xC3\x9F" "en")},
        {kGerman, "OK", "Close", Utf8("Schlie\xC3\x9F" "en")},  // translated to the same text
        {kGerman, "Abort", "not a key", "not a key"},
        {kGerman, "Abort", "", ""},
    };
    for (const auto& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(GetTranslationOrFallback(c.text, c.alternative), c.expected) << c.language << " " << c.text;
    }
}

TEST_F(TranslationTest, ToolkitTextsAndFoundationTextsFollowTheLanguage)
{
    SetLanguage(kGerman);
    // The toolkit's own lookup is used here, so SetLanguage must have reached it. A label with a
    // mnemonic finds the key without one, and unlike GetLibraryTranslation an untranslated label
    // keeps its ampersand.
    EXPECT_EQ(wxGetTranslation("&Cancel"), "Abbrechen");
    EXPECT_EQ(wxGetTranslation("Cancel"), "Abbrechen");
    EXPECT_EQ(wxGetTranslation("&Abort"), "&Abort") << "untranslated labels keep their mnemonic";
    // Stock labels carry a mnemonic by default, so the toolkit looks up "&Cancel", as the English
    // result below shows.
    EXPECT_EQ(wxGetStockLabel(wxID_CANCEL), "Abbrechen");
    EXPECT_EQ(wxGetStockLabel(wxID_YES), "Ja");
    EXPECT_EQ(TranslateText("Cancel"), "Abbrechen");
    EXPECT_EQ(TranslateText("Abort"), "Abort");
    // Switching back within the same test shows that no German text is held on to by the toolkit
    // or the hook.
    SetLanguage(0);
    EXPECT_EQ(wxGetTranslation("&Cancel"), "&Cancel");
    EXPECT_EQ(wxGetStockLabel(wxID_CANCEL), "&Cancel");
    EXPECT_EQ(TranslateText("Cancel"), "Cancel");
}

// Without a declared encoding a viewer has to guess. Read as Latin-1, the two bytes C3 96 of a
// capital O with umlaut would show as two wrong characters.
TEST(HtmlHead, DeclaresUtf8)
{
    const wxString head = GetHtmlHead();
    EXPECT_TRUE(head.StartsWith("<head>"));
    EXPECT_TRUE(head.EndsWith("</head>"));
    EXPECT_NE(head.Find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"), wxNOT_FOUND);
}

}  // namespace
