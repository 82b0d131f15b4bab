// The drawing helpers of the preview windows: dashed lines against hand-computed rows, images drawn
// through a clip (only the clipped part converted), bitmaps' channel order, and the hand cursors'
// pictures from their rows.
#include <string>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "image/ixa_image.h"
#include "navigator/navigator_drawing.h"

namespace {

// Checks the navigator's drawing helpers by reading pixels back: dashed lines on an RGB canvas, an
// image drawn into a bitmap through a clip, the conversion to a bitmap, and the hand pictures. The
// line cases start from a grey ground that Row turns into letters, so an expected line can be
// written as a string. The image cases use colours computed from the position or distinct per
// channel, so a shifted or swapped result shows as a wrong number.
constexpr int kGround = 100;

// One row of the canvas as letters: '.' ground, 'W' white, 'B' black, 'X' ground xor 128, 'I' inverted.
std::string Row(const IxaImage& canvas, int y)
{
    std::string row;
    for (int x = 0; x < canvas.GetWidth(); ++x) {
        // With the ground at 100, xor 128 gives 228 and inversion 155, so no two letters share a
        // value. One channel is enough because the ground is grey; an unexpected value becomes '?'
        // and fails the comparison.
        const int v = int(canvas.GetRow(y)[x * 3]);
        row += v == kGround ? '.' : v == 255 ? 'W' : v == 0 ? 'B' : v == (kGround ^ 128) ? 'X'
                                                                : v == 255 - kGround ? 'I' : '?';
    }
    return row;
}

TEST(DashedLine, RowsFollowThePhase)
{
    // A pixel d steps from the lower end belongs to a dash when (d + phase) % 8 < 4. With phase 3,
    // d = 0 gives 3, black; d = 1 to 4 give 4 to 7, white; d = 5 wraps to 0, black again. Phase -1
    // gives a solid line. Reversed ends must give the same row as 0 to 16, so the pattern does not
    // start from 16.
    const struct {
        const char* what;
        bool opaque;
        int phase;
        int x1, x2;
        const char* row;
    } cases[] = {
        {"exclusive-or, end exclusive", false, -1, 2, 10, "..XXXXXXXX.........."},
        {"phase 0: dash first", true, 0, 0, 16, "BBBBWWWWBBBBWWWW...."},
        {"phase 3: dashes start 3 earlier", true, 3, 0, 16, "BWWWWBBBBWWWWBBB...."},
        {"phase 2 inverting: gaps untouched", false, 2, 0, 16, "II....IIII....II...."},
        {"phase 7 from x 4: dashes at 5 and 13", true, 7, 4, 20, "....WBBBBWWWWBBBBWWW"},
        {"reversed ends", true, 0, 16, 0, "BBBBWWWWBBBBWWWW...."},
    };
    for (const auto& c : cases) {
        IxaImage canvas(20, 3, PixelFormat(PixelLayoutRGB8));
        canvas.Fill(0xFF000000u | kGround * 0x010101u);
        DashedLine(canvas, c.opaque, 1.0).Draw(c.x1, 1, c.x2, 1, c.phase);
        EXPECT_EQ(Row(canvas, 1), c.row) << c.what;
        EXPECT_EQ(Row(canvas, 0), std::string(20, '.')) << c.what;
        EXPECT_EQ(Row(canvas, 2), std::string(20, '.')) << c.what;
    }

    // Vertical, and a pen two pixels wide at display scale 2.
    IxaImage canvas(3, 12, PixelFormat(PixelLayoutRGB8));
    canvas.Fill(0xFF000000u | kGround * 0x010101u);
    DashedLine(canvas, true, 1.0).Draw(1, 0, 1, 10, 0);
    std::string column;
    for (int y = 0; y < 12; ++y)
        column += Row(canvas, y)[1];
    EXPECT_EQ(column, "BBBBWWWWBB..");
    IxaImage wide(10, 4, PixelFormat(PixelLayoutRGB8));
    wide.Fill(0xFF000000u | kGround * 0x010101u);
    // At scale 2 the line at y 1 covers rows 1 and 2: the pen grows downwards from y, not to both
    // sides.
    DashedLine(wide, false, 2.0).Draw(0, 1, 10, 1, -1);
    EXPECT_EQ(Row(wide, 0), "..........");
    EXPECT_EQ(Row(wide, 1), "XXXXXXXXXX");
    EXPECT_EQ(Row(wide, 2), "XXXXXXXXXX");
    EXPECT_EQ(Row(wide, 3), "..........");
}

wxImage ReadBack(wxBitmap& bitmap)
{
    return bitmap.ConvertToImage();
}

TEST(DrawIxaImage, ClipConvertsOnlyItsPart)
{
    IxaImage image(3000, 2000, PixelFormat(PixelLayoutRGB8));
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 3000; ++x) {
            uint8_t* p = image.GetRow(y) + x * 3;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
        }
    wxBitmap target(300, 300, 32);
    {
        // The DC lives in its own block so that the bitmap is no longer selected into it when
        // ReadBack converts it.
        wxMemoryDC dc(target);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        // The image's origin at (-950, -450): its part at (1000, 500) lands at (50, 50).
        DrawIxaImageRect(image, dc, IxaRect(1000, 500, 100, 100), -950, -450);
    }
    // The rectangle starts at (0, 0) although the clip starts at (1000, 500); its size shows that
    // 100 x 100 pixels were converted, not 3000 x 2000.
    EXPECT_EQ(GetLastDrawnConversion(), IxaRect(0, 0, 100, 100));
    const wxImage drawn = ReadBack(target);
    const struct {
        int x, y;
    } points[] = {{50, 50}, {149, 149}, {100, 77}};
    for (const auto& p : points) {
        // Window point (50, 50) is source (1000, 500): red 1000 & 255 = 232, green 244, blue 232 ^
        // 244 = 28.
        const int sx = 950 + p.x, sy = 450 + p.y;
        EXPECT_EQ(drawn.GetRed(p.x, p.y), uint8_t(sx)) << p.x << "," << p.y;
        EXPECT_EQ(drawn.GetGreen(p.x, p.y), uint8_t(sy));
        EXPECT_EQ(drawn.GetBlue(p.x, p.y), uint8_t(sx ^ sy));
    }
    // The source would give red 231 here and 76 at (150, 150), so 0 means the cleared background
    // is still there.
    EXPECT_EQ(drawn.GetRed(49, 49), 0) << "nothing outside the clip";
    EXPECT_EQ(drawn.GetRed(150, 150), 0);

    // A clip over at least half the image converts the whole image.
    IxaImage small(100, 100, PixelFormat(PixelLayoutRGB8));
    small.Fill(0xFF112233u);
    wxBitmap smallTarget(100, 100, 32);
    {
        wxMemoryDC dc(smallTarget);
        DrawIxaImageRect(small, dc, IxaRect(0, 0, 60, 60), 0, 0);
    }
    // The clip takes 60 of 100 pixels each way, only 36% of the area, and still counts as at least
    // half.
    EXPECT_EQ(GetLastDrawnConversion(), IxaRect(0, 0, 100, 100));
}

TEST(DrawIxaImage, BitmapsTakeEachPixelSizesChannelOrder)
{
    IxaImage rgb(2, 1, PixelFormat(PixelLayoutRGB8));
    rgb.GetRow(0)[0] = 10;
    rgb.GetRow(0)[1] = 20;
    rgb.GetRow(0)[2] = 30;
    IxaImage argb(2, 1, PixelFormat(PixelLayoutBGRA8));
    argb.SetPixel(0, 0, 0x40102030u);
    for (const IxaImage* image : {&rgb, &argb}) {
        // The caller owns the returned bitmap and deletes it at the end of each pass.
        wxBitmap* bitmap = IxaImageToBitmap(*image);
        ASSERT_TRUE(bitmap->IsOk());
        EXPECT_EQ(bitmap->GetDepth(), 32);
        const wxImage back = bitmap->ConvertToImage();
        const bool four = image->GetFormat().GetBytesPerPixel() == 4;
        EXPECT_EQ(back.GetRed(0, 0), four ? 0x10 : 10);
        EXPECT_EQ(back.GetGreen(0, 0), four ? 0x20 : 20);
        EXPECT_EQ(back.GetBlue(0, 0), four ? 0x30 : 30);
        if (back.HasAlpha()) {
            EXPECT_EQ(back.GetAlpha(0, 0), 255) << "opaque whatever the source's alpha";
        }
        delete bitmap;
    }
}

TEST(HandCursors, PicturesFollowTheirRows)
{
    for (bool closed : {false, true}) {
        const wxImage image = MakeHandImage(closed);
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(image.GetWidth(), 16);
        ASSERT_EQ(image.GetHeight(), 16);
        ASSERT_TRUE(image.HasMask());
        EXPECT_EQ(image.GetMaskRed(), 255);
        EXPECT_EQ(image.GetMaskGreen(), 0);
        EXPECT_EQ(image.GetMaskBlue(), 255);
        const char* const* rows = GetHandCursorRows(closed);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const char c = rows[y][x];
                const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
                if (c == '.')
                    EXPECT_TRUE(r == 0 && g == 0 && b == 0) << closed << " " << x << "," << y;
                else if (c == 'X')
                    EXPECT_TRUE(r == 255 && g == 255 && b == 255) << closed << " " << x << "," << y;
                else
                    EXPECT_TRUE(r == 255 && g == 0 && b == 255) << closed << " " << x << "," << y;
            }
        // The loop only compares the picture with its rows; this literal also pins the rows
        // themselves and tells the open hand from the closed one.
        EXPECT_EQ(std::string(rows[7]), closed ? " .X..XXXXXXXXXX." : ".XX..XXXXXXXXXX.");
    }
}

}  // namespace
