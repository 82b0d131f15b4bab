#include "appframe/translation.h"

#include "appframe/language.h"
#include "appframe/translation_catalogue.h"

#include <wx/log.h>
#include <wx/translation.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Longer translations are refused rather than shown: no catalogue text comes near it.
constexpr size_t kMaxTranslationLength = 16384;
// The toolkit loads its own texts under this domain; our loader answers only for it.
constexpr const char* kLibraryDomain = "wxstd";

struct TranslationCache {
    int language = -1;  // the language the entries belong to; -1 before the first fill
    std::vector<wxString> entries;  // one per English text; empty = not converted yet
};

TranslationCache& Cache()
{
    static TranslationCache cache;
    return cache;
}

wxString& LibraryText()
{
    static wxString text;
    return text;
}

// Index of the English text equal to `sought`, or -1. The keys are sorted by their UTF-8 bytes, the
// same order as code points, so comparing the sought text's UTF-8 form finds what a comparison of wide
// texts would, without converting every key on the way.
int FindTextIndex(const TranslationCatalogue& catalogue, const std::string& sought)
{
    const uint32_t count = catalogue.textCount;
    if (count == 0 || sought.empty())
        return -1;
    uint32_t bit = 1;
    while (bit <= count)
        bit <<= 1;
    uint32_t index = 0;
    for (; bit != 0; bit >>= 1) {
        const uint32_t probe = index | bit;
        if (probe >= count)
            continue;
        const int order = std::string_view(catalogue.texts[probe]).compare(sought);
        if (order <= 0) {
            index = probe;
            if (order == 0)
                return static_cast<int>(index);
        }
    }
    return std::string_view(catalogue.texts[index]) == sought ? static_cast<int>(index) : -1;
}

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data() ? utf8.data() : "", utf8.length());
}

// A GNU message catalogue (.mo) in memory: the toolkit's translations object reads only this form.
std::string BuildMessageCatalogue(const std::map<std::string, std::string>& messages)
{
    const uint32_t count = static_cast<uint32_t>(messages.size());
    const uint32_t originals = 28;
    const uint32_t translations = originals + 8 * count;
    uint32_t offset = translations + 8 * count;
    std::string tables;
    std::string strings;
    std::vector<uint32_t> header = {0x950412de, 0, count, originals, translations, 0, 0};
    std::vector<uint32_t> originalTable;
    std::vector<uint32_t> translationTable;
    for (const auto& message : messages) {
        originalTable.push_back(static_cast<uint32_t>(message.first.size()));
        originalTable.push_back(offset);
        strings.append(message.first).push_back('\0');
        offset += static_cast<uint32_t>(message.first.size() + 1);
    }
    for (const auto& message : messages) {
        translationTable.push_back(static_cast<uint32_t>(message.second.size()));
        translationTable.push_back(offset);
        strings.append(message.second).push_back('\0');
        offset += static_cast<uint32_t>(message.second.size() + 1);
    }
    std::string data;
    for (const std::vector<uint32_t>* table : {&header, &originalTable, &translationTable})
        data.append(reinterpret_cast<const char*>(table->data()), table->size() * sizeof(uint32_t));
    return data + strings;
}

// The toolkit's texts of one language as our catalogue translates them: each translated English text,
// and the same text behind a leading "&" as the toolkit writes its button labels, both through
// GetLibraryTranslation. Untranslated texts are left out, so the toolkit keeps its mnemonics on them.
std::map<std::string, std::string> LibraryMessages()
{
    std::map<std::string, std::string> messages;
    messages.emplace("", "Content-Type: text/plain; charset=UTF-8\n");
    const TranslationCatalogue& catalogue = GetTranslationCatalogue();
    const int language = GetCurrentLanguage();
    for (uint32_t i = 0; i < catalogue.textCount; ++i) {
        if (!catalogue.texts[static_cast<size_t>(language) * catalogue.textCount + i])
            continue;
        const wxString english = wxString::FromUTF8(catalogue.texts[i]);
        if (GetTranslation(english) == english)
            continue;
        for (const wxString& original : {english, "&" + english}) {
            const std::string translated = ToUtf8(GetLibraryTranslation(original));
            messages.emplace(ToUtf8(original), translated);
        }
    }
    return messages;
}

class CatalogueTranslationsLoader : public wxTranslationsLoader {
public:
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override
    {
        const int language = GetCurrentLanguage();
        // The toolkit asks for "de_DE.UTF-8" before "de_DE": answering once is enough.
        if (domain != kLibraryDomain || language == 0 || lang != GetLanguageCode(language))
            return nullptr;
        const std::string data = BuildMessageCatalogue(LibraryMessages());
        wxLogNull quiet;
        // The toolkit copies the messages into its own table before this returns.
        return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateNonOwned(data.data(), data.size()), domain);
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override
    {
        wxArrayString codes;
        if (domain != kLibraryDomain)
            return codes;
        const TranslationCatalogue& catalogue = GetTranslationCatalogue();
        for (uint32_t l = 1; l < catalogue.languageCount; ++l)
            codes.push_back(wxString::FromUTF8(catalogue.languageCodes[l]));
        return codes;
    }
};

}  // namespace

const wxString& GetTranslationForLanguage(const wxString& text, int language)
{
    if (language == kCurrentLanguage || language == -1)
        language = GetCurrentLanguage();
    const TranslationCatalogue& catalogue = GetTranslationCatalogue();
    if (language <= 0 || static_cast<uint32_t>(language) >= catalogue.languageCount)
        return text;
    const int index = FindTextIndex(catalogue, ToUtf8(text));
    if (index < 0)
        return text;

    TranslationCache& cache = Cache();
    if (cache.language != language) {
        cache.entries.assign(catalogue.textCount, wxString());
        cache.language = language;
    }
    wxString& entry = cache.entries[static_cast<size_t>(index)];
    if (!entry.empty())
        return entry;

    const char* translated = catalogue.texts[static_cast<size_t>(language) * catalogue.textCount + index];
    if (!translated)
        return text;
    const size_t bytes = std::strlen(translated);
    // A UTF-8 character takes at most four bytes: anything longer cannot fit the limit.
    if (bytes > kMaxTranslationLength * 4)
        return text;
    wxString converted;
    {
        wxLogNull quiet;
        converted = wxString::FromUTF8(translated, bytes);
    }
    if (converted.empty() || converted.length() > kMaxTranslationLength)
        return text;
    entry = converted;
    return entry;
}

const wxString& GetTranslation(const wxString& text)
{
    return GetTranslationForLanguage(text, kCurrentLanguage);
}

const wxString& GetLibraryTranslation(const wxString& text)
{
    if (!text.StartsWith("&"))
        return GetTranslation(text);
    // Mid() copies before the assignment, so passing the previous result back in is safe.
    LibraryText() = text.Mid(1);
    return GetTranslation(LibraryText());
}

const wxString& GetTranslationOrFallback(const wxString& text, const wxString& alternative)
{
    const wxString& translated = GetTranslation(text);
    if (GetCurrentLanguage() == 0 || translated != text)
        return translated;
    // An empty alternative is not a key, so it comes back itself.
    return GetTranslation(alternative);
}

wxString GetHtmlHead()
{
    return "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>";
}

void ClearTranslationCache()
{
    TranslationCache& cache = Cache();
    for (wxString& entry : cache.entries)
        entry.clear();
    cache.language = -1;
}

void InstallLibraryTranslations()
{
    wxTranslations* translations = wxTranslations::Get();
    if (!translations)
        return;
    translations->SetLoader(new CatalogueTranslationsLoader);
    const int language = GetCurrentLanguage();
    translations->SetLanguage(GetLanguageCode(language));
    if (language != 0) {
        wxLogNull quiet;
        translations->AddCatalog(kLibraryDomain);
    }
}
