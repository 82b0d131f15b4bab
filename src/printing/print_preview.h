// PageViewCanvas: the print dialog's picture of the printer's pages, drawn to scale side by side with
// the printable areas outlined and the image's part on each page (the small preview image stretched,
// or green boxes without one). It lays the image out on the current printer's pages itself, so it
// shows exactly the tiling the print encoder will use. Drawn into a back buffer first; painting copies
// it. Main thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include "foundation/geometry.h"

class IxaImage;
class PageLayout;

class PageViewCanvas : public wxWindow {
public:
    // Gap between pages, and how far their shadows fall, in window pixels.
    static constexpr int kPageGap = 10;
    static constexpr int kShadowOffset = 4;

    explicit PageViewCanvas(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~PageViewCanvas() override;

    // width 0 fits the preview image into one page's printable area (fit mode); otherwise the image is
    // width x height printer pixels. A non-null image replaces the preview bitmap.
    void SetImage(int width, int height, const IxaImage* image);
    // Lays the image out again on the current printer (nothing without one) and redraws.
    void UpdateLayout();

    // Null until a layout was made.
    const PageLayout* GetLayout() const { return m_layout; }
    IxaPoint GetImageSize() const { return m_imageSize; }
    bool HasPreviewBitmap() const { return m_previewBitmap != nullptr; }
    // The back buffer, redrawn first when something changed.
    const wxBitmap& GetBackBuffer();

private:
    void DrawBuffer();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent&) {}
    void OnEraseBackground(wxEraseEvent&) {}

    wxBitmap m_backBuffer{1, 1};
    bool m_dirty = true;
    wxBitmap* m_previewBitmap = nullptr;
    IxaPoint m_imageSize;
    PageLayout* m_layout = nullptr;
    bool m_fitMode = false;
};
