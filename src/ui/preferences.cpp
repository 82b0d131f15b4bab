/*
 * Both functions have empty bodies, so callers may call them freely.
 */
#include "ui/preferences.h"

void LoadPreferences() {}

void ShowPreferences(wxWindow* parent) {}
