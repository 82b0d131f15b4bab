// Byte counts as short display texts with a unit ("1.5 KB", "1023 bytes") for the document, job
// and main-window code. Main thread only: the unit label passes through the translation catalogue
// at each call, and the number follows the current locale's decimal separator, so the text is for
// display and never for storing. Never fails: zero and negative counts come out in "bytes".
#pragma once

#include <cstdint>
#include <wx/string.h>

// The count divided by the largest of 1, 1024, 1024^2, 1024^3 and 1024^4 not above it, with at most
// two decimals, a blank and the translated unit ("bytes", "KB", "MB", "GB", "TB").
wxString FormatFileSize(int64_t bytes);
