#include "foundation/translation_hook.h"

#include <atomic>

namespace {
// Atomic so a late installation never tears a read on a worker that formats a message.
std::atomic<TranslationHook> s_translationHook{nullptr};
}  // namespace

void SetTranslationHook(TranslationHook hook)
{
    s_translationHook.store(hook);
}

TranslationHook GetTranslationHook()
{
    return s_translationHook.load();
}

wxString TranslateText(const wxString& english)
{
    TranslationHook hook = s_translationHook.load();
    if (!hook)
        return english;
    // Copied: the catalogue's answer may be a cache entry that a language change empties.
    return hook(english);
}
