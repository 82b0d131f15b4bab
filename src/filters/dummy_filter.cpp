#include "filters/dummy_filter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"

const char kDummyFilterDescription[] =
    "\x01" "id" "\x02" "0xA004"
    "\x01" "params" "\x02" "int Xoffset; min=-2147483647; max=2147483647; def=0;"
    "int Yoffset; min=-2147483647; max=2147483647; def=0;";

GfxFilter* CreateDummyFilter(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<DummyFilter>(host, threadIndex);
}

namespace {

// A coordinate moved by an offset, kept where a segment of `extent` pixels starting there still ends
// inside the 32-bit range. Far outside any image, the edge handling answers the same either way.
int32_t Shifted(int32_t coordinate, int32_t offset, int32_t extent)
{
    const int64_t moved = int64_t(coordinate) + offset;
    const int64_t highest = int64_t(INT32_MAX) - std::max<int32_t>(extent, 0);
    return int32_t(std::clamp<int64_t>(moved, INT32_MIN, highest));
}

}  // namespace

void DummyFilter::ReadOffsets()
{
    const FilterParams& params = GetHost()->GetParams();
    m_xOffset = params.GetInt(params.FindParam("xoffset"), 0);
    m_yOffset = params.GetInt(params.FindParam("yoffset"), 0);
}

void DummyFilter::Prepare()
{
    ReadOffsets();
}

void DummyFilter::GetSourceRect(IxaRect& rect, int)
{
    ReadOffsets();
    rect.x = Shifted(rect.x, m_xOffset, rect.width);
    rect.y = Shifted(rect.y, m_yOffset, rect.height);
}

void DummyFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
    if (!input) {
        CancelRun();
        return;
    }
    const int pixelBytes = input->GetPixelFormat().GetBytesPerPixel();
    // Rows are copied byte for byte: pixels of another size would run past the row or leave it half set.
    if (!ContinueOrCancel(pixelBytes == output->GetPixelFormat().GetBytesPerPixel()))
        return;
    uint8_t** lines =
        GetLinesOrCancel(input, IxaRect(Shifted(x, m_xOffset, width), Shifted(y, m_yOffset, 1), width, 1));
    if (!lines)
        return;
    void* to = BeginWriteOrCancel(output, x, y, width);
    if (!to)
        return;
    std::memcpy(to, lines[0], size_t(width) * size_t(pixelBytes));
    output->EndWrite(this);
}
