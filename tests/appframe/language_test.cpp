/*
 * Checks the language table, the lookup of codes in it, and the start-up path that turns a code, a
 * stored setting or the system language into the current language. Languages are passed around as
 * indexes into the table, with 0 for English and -1 for a failed lookup. The current language, the
 * toolkit's locale and the translation hook are shared by the whole process, so the fixture puts
 * them back after each test.
 */
#include "appframe/language.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "appframe/translation_catalogue.h"
#include "foundation/translation_hook.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::ScopedEnv;

constexpr int kGerman = 7;

// Counts what the toolkit logs while it is the active target.
class CountingLog : public wxLog {
public:
    // SetActiveTarget returns the target it replaces. The destructor must hand that one back, or
    // the toolkit would go on logging to a destroyed object.
    CountingLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CountingLog() override { wxLog::SetActiveTarget(m_previous); }
    int count = 0;

protected:
    // Each record that arrives counts, whatever its level, and none is passed on to the previous
    // target.
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }

private:
    wxLog* m_previous;
};

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { m_previousHook = GetTranslationHook(); }
    void TearDown() override
    {
        // InitLanguage changes the language, the locale and the hook together, so all three are
        // undone here. This runs before the members are destroyed, while the test's settings
        // folder and environment are still in place.
        SetLanguage(0);
        DeleteLocale();
        SetTranslationHook(m_previousHook);
    }

    // A fresh settings folder and a system language for the duration of a test.
    testsupport::ScopedConfigHome m_config;
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the shell would
    // outrank the LANG that a test sets.
    ScopedEnv m_lcAll{"LC_ALL", nullptr};
    ScopedEnv m_lcMessages{"LC_MESSAGES", nullptr};

private:
    TranslationHook m_previousHook = nullptr;
};

TEST_F(LanguageTest, TableHoldsEnglishAndTwentyFourLanguages)
{
    const char* const codes[] = {"en_GB", "ar",    "id_ID", "zh_CN", "zh_TW", "cs_CZ", "da_DK", "de_DE", "es_ES",
                                 "el_GR", "fa_IR", "fr_FR", "it_IT", "ja_JP", "ko_KR", "hu_HU", "nl_NL", "ru_RU",
                                 "pl_PL", "pt_BR", "ro_RO", "sr_YU", "fi_FI", "sv_SE", "tr_TR"};
    // Valid indexes run from 0 to 24. The other tests rely on this order, for example 3 for zh_CN,
    // 7 for de_DE and 19 for pt_BR.
    ASSERT_EQ(GetTranslationCatalogue().languageCount, 25u);
    for (int l = 0; l < 25; ++l)
        EXPECT_EQ(GetLanguageCode(l), codes[l]) << l;
}

TEST_F(LanguageTest, FindLanguageMatchesExactlyThenByTwoLetters)
{
    // Without an exact match the first two letters decide: "pt_PT" is not in the table, but "pt"
    // leads to pt_BR at 19. A code shorter than two letters matches nothing, and allowDefault
    // turns a failed lookup from -1 into 0.
    const struct {
        const char* code;
        bool allowDefault;
        int expected;
    } cases[] = {
        {"de_DE", false, kGerman},
        {"ar", false, 1},
        {"ar_EG", false, 1},
        {"en_US", false, 0},
        {"pt_PT", false, 19},
        {"zh_HK", false, 3},  // the first "zh" in the table
        {"zh_TW", false, 4},  // an exact match wins over the earlier "zh"
        {"de", false, kGerman},
        {"DE_DE", false, -1},  // case-sensitive
        {"d", false, -1},
        {"", false, -1},
        {"xx_XX", false, -1},
        {"xx_XX", true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLanguage(c.code, c.allowDefault), c.expected) << c.code;
}

TEST_F(LanguageTest, LanguageCodeOfAnIndexOutsideTheTableIsEnglish)
{
    SetLanguage(kGerman);
    // With German current, kCurrentLanguage gives German while -1 below gives English, so the
    // constant cannot be replaced by -1.
    EXPECT_EQ(GetLanguageCode(kCurrentLanguage), "de_DE");
    EXPECT_EQ(GetLanguageCode(24), "tr_TR");
    EXPECT_EQ(GetLanguageCode(25), "en_GB");
    EXPECT_EQ(GetLanguageCode(-1), "en_GB");
}

TEST_F(LanguageTest, SetLanguageOutsideTheTableMeansEnglish)
{
    for (int language : {25, -5, 1000}) {
        // German comes first so that a call which merely ignored the bad index would show up as 7
        // instead of 0.
        SetLanguage(kGerman);
        SetLanguage(language);
        EXPECT_EQ(GetCurrentLanguage(), 0) << language;
    }
}

TEST_F(LanguageTest, ComplexScripts)
{
    const struct {
        const char* code;
        bool complex;
    } cases[] = {
        {"JA_JP", true}, {"ja_JP", true}, {"zh_TW", true}, {"Ko", true},  {"th_TH", true},
        {"ar", true},    {"fa_IR", false}, {"de_DE", false}, {"j", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsesComplexScript(c.code), c.complex) << c.code;
    // Index 13 is ja_JP, and index 3, set below, is zh_CN.
    EXPECT_TRUE(LanguageUsesComplexScript(13));
    EXPECT_FALSE(LanguageUsesComplexScript(kGerman));
    SetLanguage(3);
    EXPECT_TRUE(LanguageUsesComplexScript(kCurrentLanguage));
}

TEST_F(LanguageTest, StartupCodeFollowsTheSystemOnlyForEnUs)
{
    // Only "en_US", in any case, gives way. The Shift-JIS flag then wins over the system language,
    // and with neither available the code comes back with its original spelling.
    const struct {
        const char* code;
        const char* system;
        bool shiftJis;
        const char* expected;
    } cases[] = {
        {"de_DE", "fr_FR", true, "de_DE"},  // an explicit choice stands
        {"EN_US", "fr_FR", false, "fr_FR"},
        {"en_us", "fr_FR", false, "fr_FR"},
        {"En_Us", "", false, "En_Us"},  // system language unknown
        {"EN_US", "fr_FR", true, "ja_JP"},
        {"EN_US", "", true, "ja_JP"},
        {"en_GB", "fr_FR", false, "en_GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveStartupLanguageCode(c.code, c.system, c.shiftJis), c.expected) << c.code;
}

TEST_F(LanguageTest, InitLanguageKeepsNumbersInTheCLocale)
{
    EXPECT_EQ(InitLanguage("de"), kGerman);
    EXPECT_EQ(GetCurrentLanguage(), kGerman);
    // With a German LC_NUMERIC, printf would write 1.5 as "1,5", and numbers formatted or parsed
    // through the C library would change with the language.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");
    EXPECT_EQ(GetTranslation("Cancel"), "Abbrechen");
    EXPECT_EQ(GetTranslationHook(), &GetTranslation);
    ASSERT_NE(wxGetLocale(), nullptr);
    EXPECT_EQ(wxGetLocale()->GetCanonicalName(), "de_DE");
    // Where the system has the German locale, everything but the numbers follows it.
    if (wxGetLocale()->IsOk()) {
        // A prefix test, because the locale name may carry an encoding after "de_DE".
        EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)).rfind("de_DE", 0), 0u);
    }
}

TEST_F(LanguageTest, UnknownCodeLeavesTheLanguageAlone)
{
    SetLanguage(kGerman);
    // The result is 0 although German stays current, so the return value alone does not tell which
    // language is in use.
    EXPECT_EQ(InitLanguage("xx_XX"), 0);
    EXPECT_EQ(GetCurrentLanguage(), kGerman);
}

TEST_F(LanguageTest, MissingSystemLocaleIsNotReported)
{
    // The toolkit can log an error when it cannot set a locale. These languages must be selected
    // without one, whether or not their locales are installed.
    CountingLog log;
    EXPECT_EQ(InitLanguage("fi_FI"), 22);
    EXPECT_EQ(InitLanguage("sr_YU"), 21);
    EXPECT_EQ(log.count, 0);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LanguageTest, EmptyCodeTakesTheSettingOrTheSystem)
{
    // The toolkit only knows a system language whose locale is installed; the test set-up installs
    // the German one.
    const bool haveGerman = testsupport::ScopedLocale("de_DE.UTF-8").ok();
    const struct {
        const char* setting;  // null: no setting stored
        const char* systemLang;
        int expected;
    } cases[] = {
        {"pt_PT", "de_DE.UTF-8", 19},
        {"zh_HK", "de_DE.UTF-8", 3},
        {"xx_XX", "de_DE.UTF-8", 0},
        {"en_US", "de_DE.UTF-8", kGerman},  // "en_US" in any case follows the system
        {"EN_US", "de_DE.UTF-8", kGerman},
        {nullptr, "de_DE.UTF-8", kGerman},
        {nullptr, "xx_XX.UTF-8", 0},  // a system language the toolkit does not know
    };
    for (const auto& c : cases) {
        if (c.expected == kGerman && !haveGerman)
            continue;
        // A new settings folder for each row keeps the rows with no setting from reading the one
        // stored by an earlier row.
        testsupport::ScopedConfigHome config;
        ScopedEnv lang("LANG", c.systemLang);
        if (c.setting)
            WriteSharedString("/Language", c.setting);
        // An unknown code leaves the language alone, so without this reset the "xx_XX" row could
        // still see index 3 from the "zh_HK" row before it.
        SetLanguage(0);
        const char* what = c.setting ? c.setting : "(none)";
        EXPECT_EQ(InitLanguage(""), c.expected) << what;
        EXPECT_EQ(GetCurrentLanguage(), c.expected) << what;
    }
}

}  // namespace
