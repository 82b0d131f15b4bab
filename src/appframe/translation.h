// Run-time lookup of the translation catalogue (translation_catalogue.h): every visible text is written
// in English and passed through GetTranslation where it is shown; the toolkit's own texts come through
// GetLibraryTranslation, which our translations loader feeds to the toolkit.
// Main thread only: lookups fill a cache and GetLibraryTranslation keeps one process-wide text, with no
// lock, and a language change (language.h) must not overlap a lookup. A returned reference is either
// the caller's own text or a cache entry that stays valid until the next language change (for
// GetLibraryTranslation, until its next call). Nothing is reported: a text that is not a key, an
// untranslated entry or one that cannot be converted all give the English text.
#pragma once

#include <wx/string.h>

// The translation of `text` into the current language, or `text` itself (the same object).
const wxString& GetTranslation(const wxString& text);

// The same for a given language index; kCurrentLanguage (language.h) and -1 mean the current one.
const wxString& GetTranslationForLanguage(const wxString& text, int language);

// For the toolkit's texts: a leading "&" (a mnemonic) is dropped before the lookup.
const wxString& GetLibraryTranslation(const wxString& text);

// GetTranslation of `text`; when the current language is not English and that leaves the text
// unchanged, the translation of `alternative` instead (which is `alternative` itself when it is empty).
const wxString& GetTranslationOrFallback(const wxString& text, const wxString& alternative);

// An HTML head element declaring the page as UTF-8, for pages the program builds.
wxString GetHtmlHead();

// Empties the translation cache; the language code calls it on every change of language.
void ClearTranslationCache();

// Hands the catalogue's translations of the current language to the toolkit's current translations
// object (when there is one) through a loader of ours, so its own button labels and messages follow
// the language. Called after each locale change; English loads nothing.
void InstallLibraryTranslations();
