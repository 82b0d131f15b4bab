// The program's own numeric editor: a text field with a spin button and an optional unit label,
// holding a double value clamped into a range. Its owners learn of changes through
// EVT_EDITRANGE_CHANGED, queued on the editor (id = the editor's id, object = the editor).
#pragma once

#include <wx/event.h>

wxDECLARE_EVENT(EVT_EDITRANGE_CHANGED, wxCommandEvent);
