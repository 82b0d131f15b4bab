/*
 * Paints navigator images onto a wxDC, draws dashed lines straight into image pixels and builds
 * the hand cursor pictures. DrawIxaImage passes the whole image to DrawIxaImageRect, which
 * converts it, or just the needed part, to a temporary wxBitmap and blits that. The scratch view
 * and the last conversion size are shared statics without a lock, so the drawing functions belong
 * on one thread. DashedLine works apart from this, changing the canvas bytes directly through
 * Paint.
 */
#include "navigator/navigator_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include "image/ixa_image.h"

namespace {

// The conversion scratch: a view of the part that is drawn.
IxaImage s_drawScratch;
// Size of the last converted area, always at origin 0, 0; it tells whether a draw converted the
// whole image or a part.
IxaRect s_lastConversion{0, 0, 0, 0};

// Rows as the hand pictures are written, after the XPM header and colours.
const char* const kOpenHand[16] = {
    "       ..       ", "   .. .XX...    ", "  .XX..XX.XX.   ", "  .XX..XX.XX. . ",
    "   .XX.XX.XX..X.", "   .XX.XX.XX.XX.", " .. .XXXXXXX.XX.", ".XX..XXXXXXXXXX.",
    ".XXX.XXXXXXXXX. ", " .XXXXXXXXXXXX. ", "  .XXXXXXXXXXX. ", "  .XXXXXXXXXX.  ",
    "   .XXXXXXXXX.  ", "    .XXXXXXX.   ", "     .XXXXXX.   ", "     .XXXXXX.   ",
};
const char* const kClosedHand[16] = {
    "                ", "                ", "       ..       ", "    ...XX...    ",
    "   .XX.XX.XX.   ", "   .XX.XX.XX... ", "  . .XXXX.XX.XX.", " .X..XXXXXXXXXX.",
    " .XX.XXXXXXXXXX.", " .XXXXXXXXXXXX. ", "  .XXXXXXXXXXX. ", "   .XXXXXXXXX.  ",
    "   .XXXXXXXXX.  ", "    .XXXXXXX.   ", "     .XXXXXX.   ", "     .XXXXXX.   ",
};

enum PaintMode { kPaintXor, kPaintWhite, kPaintBlack, kPaintInvert };

}  // namespace

IxaRect GetLastDrawnConversion()
{
    return s_lastConversion;
}

// The caller owns the bitmap and must delete it. An empty image still yields one, of at least 1 x
// 1, so the result is not null.
wxBitmap* IxaImageToBitmap(const IxaImage& image)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    auto* bitmap = new wxBitmap(std::max(w, 1), std::max(h, 1), 32);
    if (w <= 0 || h <= 0 || !image.HasPixels())
        return bitmap;
    wxAlphaPixelData data(*bitmap);
    if (!data)
        return bitmap;
    const int bytes = image.GetFormat().GetBytesPerPixel();
    wxAlphaPixelData::Iterator rowStart(data);
    for (int y = 0; y < h; ++y) {
        wxAlphaPixelData::Iterator p = rowStart;
        const uint8_t* src = image.GetRow(y);
        for (int x = 0; x < w; ++x, ++p, src += bytes) {
            // Four-byte pixels are stored blue first, three-byte ones red first. With a single
            // byte the grey value is repeated for all three channels.
            if (bytes == 4) {
                p.Red() = src[2];
                p.Green() = src[1];
                p.Blue() = src[0];
            } else {
                p.Red() = src[0];
                p.Green() = bytes > 1 ? src[1] : src[0];
                p.Blue() = bytes > 2 ? src[2] : src[0];
            }
            // The source's own alpha is not carried over; the picture is shown opaque.
            p.Alpha() = 255;
        }
        rowStart.OffsetY(data, 1);
    }
    return bitmap;
}

void DrawIxaImage(const IxaImage& image, wxDC& dc, int32_t x, int32_t y)
{
    DrawIxaImageRect(image, dc, IxaRect(0, 0, image.GetWidth(), image.GetHeight()), x, y);
}

void DrawIxaImageRect(const IxaImage& image, wxDC& dc, const IxaRect& clip, int32_t x, int32_t y)
{
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || !image.HasPixels())
        return;
    const IxaRect c = IxaRect::Intersect(clip, IxaRect(0, 0, image.GetWidth(), image.GetHeight()));
    if (c.width <= 0 || c.height <= 0)
        return;
    const IxaImage* drawn = &image;
    const int64_t whole = int64_t(image.GetWidth()) * image.GetHeight();
    // Not zero after the check above, so the division below is valid. It is an integer division:
    // for a 200 x 100 image, a 100 x 70 part gives 20000 / 7000 = 2 and the whole image is drawn,
    // while 100 x 60 gives 3 and only the part is. The clip therefore saves work but does not
    // bound what is painted.
    const int64_t part = int64_t(c.width) * c.height;
    // Converting a large image for a small damaged area would cost the whole image's pixels.
    if (whole / part > 2) {
        s_drawScratch.AttachRect(image, c.x, c.y, c.width, c.height);
        drawn = &s_drawScratch;
        // The scratch view starts at the clip's corner, so the target moves by the same amount.
        x += c.x;
        y += c.y;
    }
    s_lastConversion = IxaRect(0, 0, drawn->GetWidth(), drawn->GetHeight());
    wxBitmap* bitmap = IxaImageToBitmap(*drawn);
    {
        // The inner scope ends the memory DC before the bitmap is deleted; a bitmap must not be
        // destroyed while selected into a DC.
        wxMemoryDC memory(*bitmap);
        dc.Blit(x, y, drawn->GetWidth(), drawn->GetHeight(), &memory, 0, 0, wxCOPY, false);
    }
    delete bitmap;
    // Drops the view of the caller's pixels, which may be gone by the next draw.
    s_drawScratch.Attach(nullptr, 0, 0, s_drawScratch.GetFormat());
}

// The scale is rounded to a pen width of at least one pixel: 0.3 gives 1, 1.5 gives 2.
DashedLine::DashedLine(IxaImage& canvas, bool opaque, double scale)
    : m_canvas(canvas), m_opaque(opaque), m_width(std::max(1, int32_t(std::lround(scale))))
{
}

// Paints one step of the line, as wide as the pen. Width 3 covers across - 1 to across + 1; width
// 4 covers across - 1 to across + 2, the extra pixel falling on the far side.
void DashedLine::Paint(int32_t along, int32_t across, bool horizontal, int mode)
{
    const int bytes = m_canvas.GetFormat().GetBytesPerPixel();
    if (bytes < 3 || !m_canvas.HasPixels())
        return;
    // The pen's width is spread around the line as the toolkit centres it.
    for (int32_t k = across - (m_width - 1) / 2; k <= across + m_width / 2; ++k) {
        const int32_t x = horizontal ? along : k, y = horizontal ? k : along;
        // Tested pixel by pixel, so a line may run partly or wholly outside the canvas.
        if (x < 0 || y < 0 || x >= m_canvas.GetWidth() || y >= m_canvas.GetHeight())
            continue;
        uint8_t* p = m_canvas.GetRow(y) + int64_t(x) * bytes;
        // Only the first three bytes change; a fourth is left alone.
        for (int i = 0; i < 3; ++i) {
            switch (mode) {
            case kPaintXor:
                // Flipping the top bit twice gives the old value back, so drawing the same line
                // again removes it.
                p[i] ^= 0x80;
                break;
            case kPaintWhite:
                p[i] = 255;
                break;
            case kPaintBlack:
                p[i] = 0;
                break;
            default:
                p[i] = uint8_t(~p[i]);
                break;
            }
        }
    }
}

void DashedLine::Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int phase)
{
    const bool horizontal = y1 == y2;
    // Slanted lines are not drawn.
    if (!horizontal && x1 != x2)
        return;
    // The ends may come in either order. The larger one is excluded, so a line from 10 to 14
    // paints 10 to 13, and equal ends paint nothing.
    const int32_t start = horizontal ? std::min(x1, x2) : std::min(y1, y2);
    const int32_t end = horizontal ? std::max(x1, x2) : std::max(y1, y2);
    const int32_t across = horizontal ? y1 : x1;
    if (phase == kPhaseXor) {
        for (int32_t a = start; a < end; ++a)
            Paint(a, across, horizontal, kPaintXor);
        return;
    }
    // An opaque line is laid down in white first, so the gaps between the black dashes show white
    // instead of the image.
    if (m_opaque)
        for (int32_t a = start; a < end; ++a)
            Paint(a, across, horizontal, kPaintWhite);
    // Brings any phase into 0 to kDashPeriod - 1, negative ones too: -1 becomes kDashPeriod - 1.
    // The first dash then begins that far before the line and is cut at its start, so raising the
    // phase by one moves the dashes one pixel towards the start.
    const int shift = ((phase % kDashPeriod) + kDashPeriod) % kDashPeriod;
    for (int32_t dash = start - shift; dash < end; dash += kDashPeriod)
        for (int32_t a = std::max(dash, start); a < std::min(dash + kDashLength, end); ++a)
            Paint(a, across, horizontal, m_opaque ? kPaintBlack : kPaintInvert);
}

const char* const* GetHandCursorRows(bool closed)
{
    return closed ? kClosedHand : kOpenHand;
}

wxImage MakeHandImage(bool closed)
{
    // The header announces 16 x 16 pixels, 3 colours and one character per pixel, so the rows must
    // keep that shape.
    std::vector<const char*> xpm = {"16 16 3 1", " \tc Magenta", ".\tc Black", "X\tc Gray100"};
    const char* const* rows = GetHandCursorRows(closed);
    xpm.insert(xpm.end(), rows, rows + 16);
    wxImage image(xpm.data());
    // The same magenta the blanks stand for, which makes them transparent.
    image.SetMaskColour(255, 0, 255);
    // The hotspot is the middle of the 16 x 16 picture.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 8);
    return image;
}
