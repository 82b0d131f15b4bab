#include "ui/edit_range.h"

wxDEFINE_EVENT(EVT_EDITRANGE_CHANGED, wxCommandEvent);
