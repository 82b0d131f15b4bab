// The translation catalogue compiled into the program: every English text the user can see and its
// translations, generated at build time from data/translations by tools/catalogue_generator, which
// refuses unsorted or duplicate keys, invalid UTF-8 and translations whose printf placeholders differ
// from the English text's. Constant data: any thread may read it; nothing is owned by the caller.
// Limits: the English texts are sorted in ascending byte order of their UTF-8 form, none is empty.
#pragma once

#include <cstdint>

struct TranslationCatalogue {
    uint32_t textCount;                // English texts
    uint32_t languageCount;            // languages, English first
    const char* const* languageCodes;  // languageCount codes, then a null pointer
    // languageCount x textCount UTF-8 texts, language-major: entry (l, i) is at l * textCount + i.
    // Language 0 holds the English texts themselves; elsewhere null means "not translated".
    const char* const* texts;
};

const TranslationCatalogue& GetTranslationCatalogue();
