// Where a top-level window reopens: its outer frame's position and size, and whether it was
// maximized, stored in the product settings as fractions of the main display's client area, so a
// window keeps its place across screens of different sizes.
// Main thread only; the window is borrowed. Nothing is reported: a stored text that cannot be read,
// or whose numbers are not finite or place the window beyond the int range, gives the default
// geometry with the window maximized, and so does one whose width or height is not above zero (no
// window can have it); one whose top corners lie on no display only maximizes. An area without size
// stores nothing.
// The stored numbers always use a point as decimal separator, whatever the process locale.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

class wxTopLevelWindow;

// Used when nothing is stored: nearly the whole area, maximized.
extern const char kDefaultWindowGeometry[];  // "0.05;0.05;0.9;0.9;Maximize"

// "WindowSettings/" then, for a non-empty name, the name and "/", then "Main".
wxString WindowGeometryKey(const wxString& windowName);

// "left;top;width;height" as fractions of the area with four decimals, ";Maximize" appended for a
// maximized window; empty for an area without width or height, which has no fractions.
wxString FormatWindowGeometry(const wxRect& window, bool maximized, const wxRect& clientArea);

// What restoring a stored text does to a window.
struct WindowPlacement {
    bool place = false;  // move to `position`, then size to `size`
    wxPoint position;
    wxSize size;
    bool maximize = false;
};

// The placement a stored text asks for on a client area; isOnDisplay tells whether a screen point
// lies on any display.
WindowPlacement ComputeWindowPlacement(const wxString& text, const wxRect& clientArea,
                                       const std::function<bool(const wxPoint&)>& isOnDisplay);

// Writes the window's geometry under WindowGeometryKey(windowName).
void SaveWindowGeometry(wxTopLevelWindow* window, const wxString& windowName);
// Places the window from what is stored under WindowGeometryKey(windowName), or from the default;
// shows it afterwards when `show` is set.
void RestoreWindowGeometry(wxTopLevelWindow* window, bool show, const wxString& windowName);
