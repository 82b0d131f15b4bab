// The transparency checkerboard that sources with alpha are shown over: square cells of grey 184 and
// grey 240, 2^shift pixels wide (8 at display scale 1, 16 at scale 2). On 4-byte pixels it darkens
// from the top (0) to the bottom (48 levels) and writes a zero fourth byte; 3-byte pixels get the plain
// greys; other pixel sizes are left alone.
// Threads: any thread may fill its own images; the cell size is one process-wide atomic value.
// Nothing fails: rectangles are clipped to the image, empty ones draw nothing.
#pragma once

#include "foundation/geometry.h"

class IxaImage;

constexpr int kCheckerGreyDark = 184;
constexpr int kCheckerGreyLight = 240;

void FillCheckerboard(IxaImage& image);
void FillCheckerboardRect(IxaImage& image, const IxaRect& rect);
// Everything outside rect: the bands above, left of, right of and below it.
void FillCheckerboardOutside(IxaImage& image, const IxaRect& rect);
// The cell becomes the smallest power of two not below 8 x the rounded factor (factors under 1 count as 1).
void SetCheckerboardScale(double scaleFactor);
int GetCheckerboardShift();
