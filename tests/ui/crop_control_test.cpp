// The crop control's picture, composed without painting: where the image lies, the dimmed copy byte
// for byte, the frame and the handles; and the control driven by mouse events in a shown frame.
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "image/ixa_image.h"
#include "navigator/checkerboard.h"
#include "support/window_test.h"
#include "ui/crop_control.h"
#include "ui/crop_image_provider.h"
#include "ui/selection_rect.h"

namespace {

// Draws a pattern that tells every drawn pixel apart and records the rectangles asked for.
class PatternProvider : public CropImageProvider {
public:
    PatternProvider(int width, int height) : m_width(width), m_height(height) {}
    void GetSize(int& width, int& height) override
    {
        width = m_width;
        height = m_height;
    }
    void Draw(IxaImage* target, int x, int y, int width, int height) override
    {
        drawn.push_back(IxaRect(x, y, width, height));
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                target->SetPixel(x + i, y + j, Colour(i, j));
    }
    static uint32_t Colour(int i, int j) { return 0xFF000000u | ((i * 7) & 255) << 16 | ((j * 5) & 255) << 8 | 99; }

    std::vector<IxaRect> drawn;

private:
    int m_width, m_height;
};

const uint8_t* Pixel(const IxaImage& image, int x, int y)
{
    return image.GetRow(y) + x * image.GetFormat().GetBytesPerPixel();
}

bool SamePixel(const IxaImage& a, const IxaImage& b, int x, int y)
{
    const uint8_t *p = Pixel(a, x, y), *q = Pixel(b, x, y);
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

class CropControlTest : public testsupport::WindowTest {
protected:
    // Hidden unless a test shows it, so no size event renders behind the test's back.
    CropControl* MakeControl(CropImageProvider* provider, const IxaRectD& selection)
    {
        auto* control = new CropControl(frame());
        control->Hide();
        control->SetImageProvider(provider);
        control->SetSelection(selection);
        return control;
    }
    // Providers outlive the windows, which go in TearDown.
    PatternProvider& Provider(int width, int height)
    {
        m_providers.push_back(std::make_unique<PatternProvider>(width, height));
        return *m_providers.back();
    }

private:
    std::vector<std::unique_ptr<PatternProvider>> m_providers;
};

TEST_F(CropControlTest, ImageIsFittedOrEnlargedByAWholeFactor)
{
    const struct {
        const char* name;
        int width, height;
        IxaRect expected;
    } cases[] = {
        {"100 x 50 is shown 4x", 100, 50, {50, 100, 400, 200}},
        {"150 x 120 is shown 3x: 4x does not fit", 150, 120, {25, 20, 450, 360}},
        {"1000 x 400 is shrunk", 1000, 400, {0, 100, 500, 200}},
        {"an image of the control's size stays", 500, 400, {0, 0, 500, 400}},
        {"2x only when 3x does not fit", 200, 150, {50, 50, 400, 300}},
    };
    for (const auto& c : cases) {
        PatternProvider& provider = Provider(c.width, c.height);
        CropControl* control = MakeControl(&provider, {0, 0, 1, 1});
        ASSERT_NE(nullptr, control->ComposeCanvas(500, 400)) << c.name;
        EXPECT_EQ(c.expected, control->GetImageRect()) << c.name;
        ASSERT_EQ(1u, provider.drawn.size()) << c.name;
        EXPECT_EQ(c.expected, provider.drawn[0]) << c.name;
        control->Destroy();
    }
}

TEST_F(CropControlTest, OutsideTheSelectionIsDimmedByteForByte)
{
    PatternProvider& provider = Provider(100, 50);
    CropControl* control = MakeControl(&provider, {0.25, 0.25, 0.5, 0.5});
    const IxaImage* canvas = control->ComposeCanvas(500, 400);
    ASSERT_NE(nullptr, canvas);
    const IxaImage& image = *control->GetImage();
    const IxaImage& dimmed = *control->GetDimmed();
    IxaImage checker(500, 400, image.GetFormat());
    FillCheckerboard(checker);
    ASSERT_EQ(3, image.GetFormat().GetBytesPerPixel());

    // The image at (50, 100, 400, 200); the selection (0.25, 0.25, 0.5, 0.5) of it.
    const IxaRect shown(50, 100, 400, 200);
    const int x0 = 150, y0 = 150, x1 = 350, y1 = 250;
    const IxaPoint handles[] = {{x0, y0}, {250, y0}, {x1, y0}, {x0, 200}, {x1, 200}, {x0, y1}, {250, y1}, {x1, y1}};
    auto onFrameOrHandle = [&](int x, int y) {
        if ((x == x0 || x == x1 - 1) && y >= y0 && y < y1)
            return true;
        if ((y == y0 || y == y1 - 1) && x >= x0 && x < x1)
            return true;
        for (const IxaPoint& h : handles)
            if (std::abs(x - h.x) <= 4 && std::abs(y - h.y) <= 4)
                return true;
        return false;
    };
    int mismatches = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 500; ++x) {
            const bool inImage = x >= shown.x && x < shown.x + shown.width && y >= shown.y && y < shown.y + shown.height;
            const uint8_t *a = Pixel(image, x, y), *b = Pixel(checker, x, y), *d = Pixel(dimmed, x, y);
            for (int c = 0; c < 3; ++c) {
                const uint8_t expected = inImage ? uint8_t((a[c] + b[c]) >> 1) : b[c];
                if (d[c] != expected || (!inImage && a[c] != b[c]))
                    ++mismatches;
            }
            if (onFrameOrHandle(x, y))
                continue;
            const bool inSelection = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (!SamePixel(*canvas, inSelection ? image : dimmed, x, y))
                ++mismatches;
        }
    }
    EXPECT_EQ(0, mismatches);
    // The image really is there: its first pixel, 4x enlarged, and the dimmed copy differs from it.
    EXPECT_EQ(PatternProvider::Colour(0, 0), image.GetPixel(50, 100));
    EXPECT_NE(image.GetPixel(60, 110), dimmed.GetPixel(60, 110));
}

TEST_F(CropControlTest, FrameIsDashedAndHandlesAreRings)
{
    PatternProvider& provider = Provider(100, 50);
    CropControl* control = MakeControl(&provider, {0.25, 0.25, 0.5, 0.5});
    const IxaImage* canvas = control->ComposeCanvas(500, 400);
    ASSERT_NE(nullptr, canvas);
    const uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    const int x0 = 150, y0 = 150, x1 = 350, y1 = 250;
    // Dashes of 5 every 10, from the corner + 2; checked away from the handles.
    auto dashColour = [&](int offset) { return (offset - 2) % 10 < 5 && offset >= 2 ? black : white; };
    for (int x = x0 + 10; x < x0 + 90; ++x) {
        EXPECT_EQ(dashColour(x - x0), canvas->GetPixel(x, y0)) << "top " << x;
        EXPECT_EQ(dashColour(x - x0), canvas->GetPixel(x, y1 - 1)) << "bottom " << x;
    }
    for (int y = y0 + 10; y < y0 + 40; ++y) {
        EXPECT_EQ(dashColour(y - y0), canvas->GetPixel(x0, y)) << "left " << y;
        EXPECT_EQ(dashColour(y - y0), canvas->GetPixel(x1 - 1, y)) << "right " << y;
    }
    // Handles: a black 9 x 9 ring around a white 7 x 7 ring, centred on the corners and edge midpoints.
    const IxaPoint handles[] = {{x0, y0}, {250, y0}, {x1, y0}, {x0, 200}, {x1, 200}, {x0, y1}, {250, y1}, {x1, y1}};
    for (const IxaPoint& h : handles) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int ring = std::max(std::abs(dx), std::abs(dy));
                if (ring >= 3) {
                    EXPECT_EQ(ring == 4 ? black : white, canvas->GetPixel(h.x + dx, h.y + dy)) << h.x << "," << h.y;
                }
            }
        }
    }
    // Just outside a handle's ring the picture goes on: dimmed outside the selection.
    EXPECT_TRUE(SamePixel(*canvas, *control->GetDimmed(), x0 - 6, y0 - 6));
}

TEST_F(CropControlTest, SelectionChangeRecomposesOnlyASizeChangeRenders)
{
    PatternProvider& provider = Provider(100, 50);
    CropControl* control = MakeControl(&provider, {0.25, 0.25, 0.5, 0.5});
    ASSERT_NE(nullptr, control->ComposeCanvas(500, 400));
    // Proportion 1:1 of fractions on a 2:1 image: 2 in pixels.
    EXPECT_DOUBLE_EQ(2.0, control->GetAspect());
    control->SetSelection({0, 0, 0.5, 0.5});
    const IxaImage* canvas = control->ComposeCanvas(500, 400);
    ASSERT_NE(nullptr, canvas);
    EXPECT_EQ(1u, provider.drawn.size());
    // The newly selected corner is shown undimmed.
    EXPECT_TRUE(SamePixel(*canvas, *control->GetImage(), 60, 110));
    ASSERT_NE(nullptr, control->ComposeCanvas(300, 300));
    ASSERT_EQ(2u, provider.drawn.size());
    EXPECT_EQ(IxaRect(50, 100, 200, 100), provider.drawn[1]);
    // No provider, no picture.
    CropControl* empty = new CropControl(frame());
    EXPECT_EQ(nullptr, empty->ComposeCanvas(500, 400));
}

TEST_F(CropControlTest, MaximizeWorksAroundTheCentreBeforeAnyPaint)
{
    PatternProvider& provider = Provider(400, 100);
    // A square in pixels on a 4:1 image: 0.25 x 1 in fractions would be the largest.
    CropControl* control = MakeControl(&provider, {0.6, 0.4, 0.05, 0.2});
    control->Maximize();
    const IxaRectD r = control->GetSelection();
    EXPECT_DOUBLE_EQ(0.25, r.width);
    EXPECT_DOUBLE_EQ(1.0, r.height);
    EXPECT_DOUBLE_EQ(0.625 - 0.125, r.x);
    EXPECT_DOUBLE_EQ(0.0, r.y);
}

TEST_F(CropControlTest, MouseDragsTheHandleAndReleasesTheCapture)
{
    PatternProvider& provider = Provider(100, 50);
    CropControl* control = MakeControl(&provider, {0.25, 0.25, 0.5, 0.5});
    control->Show();
    control->SetClientSize(500, 400);
    frame()->SetClientSize(control->GetSize());
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    ASSERT_EQ(wxSize(500, 400), control->GetClientSize());
    ASSERT_NE(nullptr, control->ComposeCanvas(500, 400));

    auto send = [&](wxEventType type, int x, int y) {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = type != wxEVT_LEFT_UP;
        event.SetEventObject(control);
        control->HandleWindowEvent(event);
    };
    // Bottom-right handle (350, 250) dragged 50 pixels right: the square grows to 250 x 125 pixels.
    send(wxEVT_LEFT_DOWN, 350, 250);
    EXPECT_TRUE(control->IsDragging());
    EXPECT_EQ(SelectionRect::HandleBottomRight, control->GetSelectionRect().GetHandle());
    send(wxEVT_MOTION, 400, 250);
    EXPECT_EQ(SelectionRect::CursorSizeNWSE, control->GetSelectionRect().GetCursorKind(0, 0));
    send(wxEVT_LEFT_UP, 400, 250);
    EXPECT_FALSE(control->IsDragging());
    EXPECT_FALSE(control->HasCapture());
    const IxaRectD r = control->GetSelection();
    EXPECT_DOUBLE_EQ(0.25, r.x);
    EXPECT_DOUBLE_EQ(0.25, r.y);
    EXPECT_DOUBLE_EQ(0.625, r.width);
    EXPECT_DOUBLE_EQ(0.625, r.height);
    // A press on nothing still captures until release, and moves nothing.
    send(wxEVT_LEFT_DOWN, 5, 5);
    EXPECT_TRUE(control->IsDragging());
    send(wxEVT_MOTION, 100, 100);
    send(wxEVT_LEFT_UP, 100, 100);
    EXPECT_EQ(r, control->GetSelection());
    EXPECT_FALSE(control->HasCapture());
}

}  // namespace
