// The user-interface language: English and the 24 further languages of the translation catalogue (by
// index, English = 0), the start-up choice from the "/Language" setting or the system, and the
// toolkit locale that follows the current language. Main thread only; a change of language must not
// overlap any lookup of translation.h. The toolkit locale object is owned here and deleted when the
// toolkit shuts down (or by DeleteLocale). Nothing is reported: an unknown code leaves the language
// as it is (index -1 or 0), and a system locale that is not installed is passed over in silence.
// LC_NUMERIC stays "C" whatever the language, so number texts the program reads or writes never change.
#pragma once

#include <wx/string.h>

// As a language argument: the current language.
constexpr int kCurrentLanguage = 0x789ABCDE;

int GetCurrentLanguage();

// The language's code ("de_DE"); an index outside the catalogue (-1 too) gives English's "en_GB".
wxString GetLanguageCode(int language);

// Chooses the start-up language: `code`, or when empty the "/Language" setting (default "EN_US",
// which in any mix of case means "follow the system"). Makes it current and returns its index; a code
// that matches no language leaves the current language as it is and returns 0. Also installs
// GetTranslation as the foundation's translation hook.
int InitLanguage(const wxString& code);

// The code InitLanguage looks for: `code` itself, unless it is "EN_US" in any case, then the system's
// language code when known, and "ja_JP" whenever the system's encoding is Shift-JIS.
wxString ResolveStartupLanguageCode(const wxString& code, const wxString& systemLanguageCode,
                                    bool systemUsesShiftJis);

// The first language whose code equals `code` (case-sensitive), else the first whose code begins with
// the same two characters, else 0 with allowDefault and -1 without.
int FindLanguage(const wxString& code, bool allowDefault);

// Makes a language current (an index outside the catalogue means English), empties the translation
// cache and replaces the toolkit locale.
void SetLanguage(int language);

// Replaces the toolkit locale with one for the language, loading none of the toolkit's own message
// catalogues; our loader hands it the catalogue's texts instead (translation.h).
void CreateLocale(int language);

// Deletes the toolkit locale object, restoring the C library locale it replaced.
void DeleteLocale();

// True when the code's first two characters, in lower case, are "ja", "zh", "ko", "th" or "ar".
bool UsesComplexScript(const wxString& code);
bool LanguageUsesComplexScript(int language);
