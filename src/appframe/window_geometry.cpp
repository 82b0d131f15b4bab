#include "appframe/window_geometry.h"

#include "appframe/settings_store.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>

#include <locale.h>

const char kDefaultWindowGeometry[] = "0.05;0.05;0.9;0.9;Maximize";

namespace {

// The stored text is shared between runs whatever their locale: under a locale with a decimal comma
// the C library would write "0,0694" and fail to read back "0.0694". Thread-local, so only this
// thread's formatting changes for the scope.
class ScopedCLocale {
public:
    ScopedCLocale() : m_c(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)))
    {
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~ScopedCLocale()
    {
        if (m_c) {
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_c;
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

struct Fractions {
    float left;
    float top;
    float width;
    float height;
};

constexpr Fractions kDefaultFractions = {0.05f, 0.05f, 0.9f, 0.9f};

// The number of fields read, as sscanf counts them. Only whether a fifth field exists matters, so it
// is read one character wide: a stored text of any length cannot overrun the buffer.
int ScanGeometry(const wxString& text, Fractions& fractions)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    char fifth[2] = {};
    ScopedCLocale cLocale;
    return std::sscanf(bytes.data(), "%f;%f;%f;%f;%1s", &fractions.left, &fractions.top, &fractions.width,
                       &fractions.height, fifth);
}

bool IsFinite(const Fractions& f)
{
    return std::isfinite(f.left) && std::isfinite(f.top) && std::isfinite(f.width) && std::isfinite(f.height);
}

bool FitsInt(int64_t value)
{
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// Truncation of a float outside the int range is undefined; such a value answers nothing.
std::optional<int64_t> Truncated(float value)
{
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return std::nullopt;
    return static_cast<int64_t>(value);
}

// The window's frame on the area, in single precision as the fractions were stored; nothing when a
// coordinate, the size or the far edges leave the int range.
std::optional<wxRect> ScaleToArea(const Fractions& f, const wxRect& area)
{
    const float areaWidth = static_cast<float>(area.width);
    const float areaHeight = static_cast<float>(area.height);
    const std::optional<int64_t> left = Truncated(f.left * areaWidth + static_cast<float>(area.x));
    const std::optional<int64_t> top = Truncated(f.top * areaHeight + static_cast<float>(area.y));
    const std::optional<int64_t> width = Truncated(f.width * areaWidth);
    const std::optional<int64_t> height = Truncated(f.height * areaHeight);
    if (!left || !top || !width || !height)
        return std::nullopt;
    for (const int64_t edge : {*left + *width, *left + *width - 1, *top + *height, *top + *height - 1}) {
        if (!FitsInt(edge))
            return std::nullopt;
    }
    // A frame without area cannot be a window: the toolkit would be handed a negative or empty size.
    if (*width <= 0 || *height <= 0)
        return std::nullopt;
    return wxRect(static_cast<int>(*left), static_cast<int>(*top), static_cast<int>(*width),
                  static_cast<int>(*height));
}

bool IsOnSomeDisplay(const wxPoint& point)
{
    return wxDisplay::GetFromPoint(point) != wxNOT_FOUND;
}

}  // namespace

wxString WindowGeometryKey(const wxString& windowName)
{
    wxString key = "WindowSettings/";
    if (!windowName.empty())
        key += windowName + "/";
    return key + "Main";
}

wxString FormatWindowGeometry(const wxRect& window, bool maximized, const wxRect& clientArea)
{
    // Fractions of an area without size would be infinite or not numbers.
    if (clientArea.width <= 0 || clientArea.height <= 0)
        return wxString();
    const float areaWidth = static_cast<float>(clientArea.width);
    const float areaHeight = static_cast<float>(clientArea.height);
    const float left = static_cast<float>(window.x - clientArea.x) / areaWidth;
    const float top = static_cast<float>(window.y - clientArea.y) / areaHeight;
    const float width = static_cast<float>(window.width) / areaWidth;
    const float height = static_cast<float>(window.height) / areaHeight;
    char text[256];
    {
        ScopedCLocale cLocale;
        std::snprintf(text, sizeof(text), "%.4f;%.4f;%.4f;%.4f", left, top, width, height);
    }
    wxString stored = wxString::FromAscii(text);
    if (maximized)
        stored += ";Maximize";
    return stored;
}

WindowPlacement ComputeWindowPlacement(const wxString& text, const wxRect& clientArea,
                                       const std::function<bool(const wxPoint&)>& isOnDisplay)
{
    WindowPlacement placement;
    Fractions fractions = kDefaultFractions;
    const int fields = ScanGeometry(text, fractions);
    std::optional<wxRect> frame;
    if (fields >= 4 && IsFinite(fractions))
        frame = ScaleToArea(fractions, clientArea);
    // Any fifth field maximizes, not only "Maximize".
    placement.maximize = fields >= 5;
    if (!frame) {
        frame = ScaleToArea(kDefaultFractions, clientArea);
        placement.maximize = true;
    }
    if (!frame)
        return placement;
    // A window reaching onto a display from the left still shows its title bar there.
    if (!isOnDisplay(frame->GetTopLeft()) && !isOnDisplay(wxPoint(frame->x + frame->width - 1, frame->y))) {
        placement.maximize = true;
        return placement;
    }
    placement.place = true;
    placement.position = frame->GetTopLeft();
    placement.size = frame->GetSize();
    return placement;
}

void SaveWindowGeometry(wxTopLevelWindow* window, const wxString& windowName)
{
    const wxRect frame(window->GetPosition(), window->GetSize());
    const wxString text = FormatWindowGeometry(frame, window->IsMaximized(), wxGetClientDisplayRect());
    // Without a measurable area what was stored before stays.
    if (!text.empty())
        WriteAppString(WindowGeometryKey(windowName), text);
}

void RestoreWindowGeometry(wxTopLevelWindow* window, bool show, const wxString& windowName)
{
    wxString text;
    ReadAppString(WindowGeometryKey(windowName), text, kDefaultWindowGeometry);
    const WindowPlacement placement = ComputeWindowPlacement(text, wxGetClientDisplayRect(), IsOnSomeDisplay);
    if (placement.place) {
        // -1 is a coordinate here, not the toolkit's "keep the current one".
        window->Move(placement.position, wxSIZE_ALLOW_MINUS_ONE);
        window->SetSize(placement.size);
    }
    if (placement.maximize)
        window->Maximize(true);
    if (show)
        window->Show(true);
}
