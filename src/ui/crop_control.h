// CropControl: the crop dialog's picture and mouse window. It shows the provider's image over the
// transparency checkerboard, fitted into the control (enlarged 4x, 3x or 2x when that still fits), the
// part outside the selection dimmed half-and-half with the checkerboard, and the selection's frame and
// eight handles; the mouse moves and resizes the selection (SelectionRect).
// Everything is composed into an image first (ComposeCanvas), then drawn, so the picture can be checked
// without a screen. The image and its dimmed copy are rendered again only when the size changes; a
// selection change only recomposes. Main thread only. The control owns its images and selection and
// borrows the provider, which must outlive it. Without a provider it draws nothing.
#pragma once

#include <wx/window.h>

#include "foundation/geometry.h"
#include "image/pixel_format.h"

class CropImageProvider;
class IxaImage;
class SelectionRect;

class CropControl : public wxWindow {
public:
    explicit CropControl(wxWindow* parent);
    ~CropControl() override;

    void SetImageProvider(CropImageProvider* provider);
    // rect: fractions of the provider's image. Its proportion (in image pixels) stays fixed from now on.
    void SetSelection(const IxaRectD& rect);
    IxaRectD GetSelection() const;
    void Maximize();

    // Renders (when the size changed) and composes the picture for a control of width x height; null
    // without a provider or for an empty size. The canvas stays valid until the next call.
    const IxaImage* ComposeCanvas(int width, int height);

    const IxaImage* GetImage() const { return m_image; }
    const IxaImage* GetDimmed() const { return m_dimmed; }
    const IxaRect& GetImageRect() const { return m_imageRect; }
    double GetAspect() const { return m_aspect; }
    const SelectionRect& GetSelectionRect() const { return *m_selection; }
    bool IsDragging() const { return m_dragging; }

    // The render step on its own, without a window: image and dimmed become width x height (in the
    // control's pixel format), the picture fitted (or enlarged by a whole factor) and drawn over the
    // checkerboard into image, dimmed the half-and-half mix of that with the bare checkerboard. Answers
    // where the picture lies; false when the images cannot be allocated.
    static bool RenderImages(CropImageProvider& provider, int imageWidth, int imageHeight, IxaImage& image,
                             IxaImage& dimmed, int width, int height, IxaRect& imageRect);
    static PixelFormat GetCanvasFormat();

    // Frame and handle layout of the composed picture.
    static constexpr int kDashLength = 5;
    static constexpr int kDashPeriod = 10;
    static constexpr int kDashStart = 2;
    static constexpr int kHandleInner = 7;
    static constexpr int kHandleOuter = 9;

private:
    void Render(int width, int height);
    void Compose();
    void DrawFrame(int x0, int y0, int x1, int y1);
    void PaintOn(wxDC& dc);

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent& event) {}
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    SelectionRect* m_selection;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    IxaImage* m_image = nullptr;
    IxaImage* m_dimmed = nullptr;
    IxaRect m_imageRect;
    double m_aspect = -1.0;
    IxaImage* m_canvas;
    CropImageProvider* m_provider = nullptr;
    bool m_dragging = false;
};
