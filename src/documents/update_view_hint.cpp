#include "documents/update_view_hint.h"

// Class information lets a view recognise the hint with wxDynamicCast among other senders' objects.
wxIMPLEMENT_CLASS(mnUpdateViewHint, wxObject);
