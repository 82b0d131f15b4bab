/*
 * Keeps a current language index and a toolkit locale that follows it. InitLanguage turns a code,
 * the stored setting or the system's language into an index, and SetLanguage makes the switch:
 * index first, then the translation cache, the locale and the hook. Making or deleting the locale
 * ends with LC_NUMERIC back at "C". The index and the locale pointer are shared by these functions
 * without a lock.
 */
#include "appframe/language.h"

#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "appframe/translation_catalogue.h"
#include "foundation/translation_hook.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/module.h>

#include <clocale>
#include <cstdint>

namespace {

int s_currentLanguage = 0;
wxLocale* s_locale = nullptr;

// Numbers in settings, files and the C library's formatting must not take a comma for a point
// because the interface speaks German.
void KeepNumbersInCLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

// The last locale object goes when the toolkit shuts down, while the toolkit is still whole.
class LanguageModule : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override { DeleteLocale(); }

private:
    wxDECLARE_DYNAMIC_CLASS(LanguageModule);
};

// The toolkit finds the module through this class registration and so calls OnExit, though nothing
// here creates a LanguageModule.
wxIMPLEMENT_DYNAMIC_CLASS(LanguageModule, wxModule);

}  // namespace

int GetCurrentLanguage()
{
    return s_currentLanguage;
}

wxString GetLanguageCode(int language)
{
    if (language == kCurrentLanguage)
        language = s_currentLanguage;
    const TranslationCatalogue& catalogue = GetTranslationCatalogue();
    // The cast turns -1 into 4294967295, so one comparison rejects negative and too large indexes
    // alike. kCurrentLanguage is out of range too and has to be replaced before this.
    if (static_cast<uint32_t>(language) >= catalogue.languageCount)
        language = 0;
    return wxString::FromUTF8(catalogue.languageCodes[language]);
}

wxString ResolveStartupLanguageCode(const wxString& code, const wxString& systemLanguageCode,
                                    bool systemUsesShiftJis)
{
    if (code.Upper() != "EN_US")
        return code;
    wxString chosen = code;
    if (!systemLanguageCode.empty())
        chosen = systemLanguageCode;
    // Shift-JIS outweighs the system's language code: "EN_US" on an "en_US" system with that
    // encoding gives "ja_JP".
    if (systemUsesShiftJis)
        chosen = "ja_JP";
    return chosen;
}

int InitLanguage(const wxString& code)
{
    // Installed before the search, so the hook is in place even when no language matches and
    // SetLanguage is not reached.
    SetTranslationHook(&GetTranslation);
    wxString chosen = code.empty() ? ReadLanguageSetting("EN_US") : code;
    if (chosen.Upper() == "EN_US") {
        wxString systemCode;
        const int system = wxLocale::GetSystemLanguage();
        if (system != wxLANGUAGE_UNKNOWN && system != wxLANGUAGE_DEFAULT)
            systemCode = wxLocale::GetLanguageCanonicalName(system);
        chosen = ResolveStartupLanguageCode(chosen, systemCode,
                                            wxLocale::GetSystemEncoding() == wxFONTENCODING_SHIFT_JIS);
    }
    const int language = FindLanguage(chosen, false);
    if (language < 0)
        return 0;
    SetLanguage(language);
    return language;
}

int FindLanguage(const wxString& code, bool allowDefault)
{
    const TranslationCatalogue& catalogue = GetTranslationCatalogue();
    for (uint32_t l = 0; l < catalogue.languageCount; ++l) {
        if (code == wxString::FromUTF8(catalogue.languageCodes[l]))
            return static_cast<int>(l);
    }
    // Reached only without an exact match: "de_AT" is cut to "de" and finds "de_DE". Case counts
    // here as well, so "DE_AT" does not find it.
    const wxString prefix = code.Left(2);
    for (uint32_t l = 0; l < catalogue.languageCount; ++l) {
        if (prefix == wxString::FromUTF8(catalogue.languageCodes[l]).Left(2))
            return static_cast<int>(l);
    }
    return allowDefault ? 0 : -1;
}

void SetLanguage(int language)
{
    if (static_cast<uint32_t>(language) >= GetTranslationCatalogue().languageCount)
        language = 0;
    s_currentLanguage = language;
    ClearTranslationCache();
    CreateLocale(language);
    SetTranslationHook(&GetTranslation);
}

void CreateLocale(int language)
{
    // The old object goes first: its destructor restores the C library locale it had replaced,
    // which would otherwise undo the new one.
    DeleteLocale();
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(GetLanguageCode(language));
    if (info) {
        // Few systems have every language's locale installed; the toolkit would complain about each
        // missing one, yet the texts come from our catalogue either way.
        wxLogNull quiet;
        s_locale = new wxLocale(info->Language, wxLOCALE_DONT_LOAD_DEFAULT);
    }
    KeepNumbersInCLocale();
    InstallLibraryTranslations();
}

void DeleteLocale()
{
    delete s_locale;
    s_locale = nullptr;
    KeepNumbersInCLocale();
}

bool UsesComplexScript(const wxString& code)
{
    const wxString prefix = code.Left(2).Lower();
    return prefix == "ja" || prefix == "zh" || prefix == "ko" || prefix == "th" || prefix == "ar";
}

bool LanguageUsesComplexScript(int language)
{
    return UsesComplexScript(GetLanguageCode(language));
}
