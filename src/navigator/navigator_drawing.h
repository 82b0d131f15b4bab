// Small drawing helpers of the preview windows and of the other windows that show images: an IxaImage
// drawn on a device context (converting only the part that is drawn), an IxaImage as a bitmap, the
// dashed lines of the progress marker and the selection, and the two hand cursors' pictures.
// Windows compose what they show into an image first: exclusive-or and inversion are applied to the
// image's pixels (the toolkit's cairo back end only approximates them), then the image is drawn.
// Main thread only (device contexts, bitmaps and the shared conversion scratch). Nothing fails:
// empty images or rectangles draw nothing.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class IxaImage;
class wxBitmap;
class wxDC;
class wxImage;

void DrawIxaImage(const IxaImage& image, wxDC& dc, int32_t x, int32_t y);
// Draws the part of the image inside clip (image coordinates) with the image's origin at (x, y).
void DrawIxaImageRect(const IxaImage& image, wxDC& dc, const IxaRect& clip, int32_t x, int32_t y);
// Width and height of the image the last DrawIxaImageRect converted to a bitmap.
IxaRect GetLastDrawnConversion();
// A new 32-bit bitmap of the image's size with opaque pixels.
wxBitmap* IxaImageToBitmap(const IxaImage& image);

// Solid, exclusive-or and marching-ants lines on a composed image of 3- or 4-byte pixels.
class DashedLine {
public:
    static constexpr int kPhaseXor = -1;
    static constexpr int kDashLength = 4;
    static constexpr int kDashPeriod = 8;

    // scale: the display scale; the pen is that many pixels wide (rounded, at least 1).
    DashedLine(IxaImage& canvas, bool opaque, double scale);

    // A horizontal (y1 == y2) or vertical (x1 == x2) line; the end point is exclusive. Phase -1 turns the
    // line's pixels by exclusive-or with grey 128; phases 0..7 draw black dashes of 4 with gaps of 4
    // shifted by the phase, over a white line when opaque, else inverting the pixels under the dashes.
    void Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int phase);

private:
    void Paint(int32_t along, int32_t across, bool horizontal, int mode);

    IxaImage& m_canvas;
    bool m_opaque;
    int32_t m_width;
};

// The rows of the two hand cursors, 16 x 16: '.' black, 'X' white, ' ' transparent.
const char* const* GetHandCursorRows(bool closed);
// The hand's picture with a magenta mask for the transparent pixels.
wxImage MakeHandImage(bool closed);
