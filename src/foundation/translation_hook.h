// The one door through which the foundation's visible texts reach the translation catalogue.
// The catalogue lives in the application frame, above this library, so the frame installs its lookup
// here at start-up (SetTranslationHook); until then, and in programs without the frame, every text
// stays English. Install the hook on the main thread before any window shows text; TranslateText may
// be called from any thread the installed lookup allows (the frame's catalogue: the main thread).
// The hook is borrowed: it must stay callable until it is removed (SetTranslationHook(nullptr)).
#pragma once

#include <wx/string.h>

// Same shape as the catalogue's lookup, so the frame can install it directly.
using TranslationHook = const wxString& (*)(const wxString& english);

void SetTranslationHook(TranslationHook hook);  // null removes the hook
TranslationHook GetTranslationHook();

// The installed hook's translation of an English text, or the text itself when no hook is installed.
wxString TranslateText(const wxString& english);
