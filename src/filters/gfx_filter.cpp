/*
 * Provides the empty default steps of a filter, the helpers that cancel a run when a row cannot be
 * had, and the functions that drive a run. BeginRun registers a plain filter with its inputs,
 * RunLines computes the rows one by one, and FinishRun takes the registrations back. Cancelling
 * only informs the host; the row loop notices it before its next row.
 */
#include "filters/gfx_filter.h"

#include "filters/filter_description.h"
#include "filters/filter_host.h"
#include "filters/image_accessor.h"

GfxFilter::~GfxFilter() = default;

void GfxFilter::Init() {}

void GfxFilter::Prepare() {}

void GfxFilter::Finish() {}

void GfxFilter::ProcessBlock(ImageAccessor*) {}

void GfxFilter::GetSourceRect(IxaRect&, int) {}

int GfxFilter::ReservedQuery()
{
    return 0;
}

void GfxFilter::ReservedHook() {}

IxaImage* GfxFilter::CreateImage(const void* data, int width, int height, uint32_t size)
{
    return m_host->CreateImage(data, width, height, size);
}

void GfxFilter::SetupRun() {}

void GfxFilter::CancelRun()
{
    m_host->CancelRun();
}

// A null result means the run is already cancelled, so the caller only has to return.
uint8_t** GfxFilter::GetLinesOrCancel(ImageAccessor* input, const IxaRect& rect)
{
    uint8_t** lines = input ? input->GetLines(rect, this) : nullptr;
    if (!lines)
        CancelRun();
    return lines;
}

void* GfxFilter::BeginWriteOrCancel(ImageAccessor* output, int x, int y, int width)
{
    void* row = output->BeginWrite(x, y, width, this);
    if (!row)
        CancelRun();
    return row;
}

bool GfxFilter::ContinueOrCancel(bool suitable)
{
    if (!suitable)
        CancelRun();
    return suitable;
}

int GetFilterInputCount(const GfxFilter* filter)
{
    const GfxFilterDescription* description = filter->GetHost()->GetDescription();
    return description ? int(description->GetInputNames().Count()) : 0;
}

void BeginRun(GfxFilter* filter, const IxaRect& destinationRect, int outputWidth, int outputHeight,
              const PixelFormat& outputFormat)
{
    filter->m_destRect = destinationRect;
    filter->m_outputWidth = outputWidth;
    filter->m_outputHeight = outputHeight;
    filter->m_outputFormat = outputFormat;
    // The rectangle, size and format are stored before this call, so an override can already read
    // them.
    filter->SetupRun();
    if (!filter->IsGraph()) {
        const int inputCount = GetFilterInputCount(filter);
        for (int i = 0; i < inputCount; ++i) {
            // Each input starts from a fresh copy because GetSourceRect changes it in place. With
            // a shared one, a margin of 3 would have grown to 6 at the second input.
            IxaRect sourceRect = destinationRect;
            filter->GetSourceRect(sourceRect, i);
            filter->GetHost()->GetInput(i, filter->GetThreadIndex())->AddUser(sourceRect, filter);
        }
    }
    filter->Prepare();
}

void RunLines(GfxFilter* filter, ImageAccessor* output)
{
    GfxFilterHost* host = filter->GetHost();
    const IxaRect rect = filter->GetDestRect();
    for (int i = 0; i < rect.height; ++i) {
        if (host->IsCancelled())
            return;
        // The fraction counts finished rows: before row 5 of 20 it is 0.25. A graph sends no
        // report per row here.
        if (!filter->IsGraph())
            host->ReportProgress(filter->GetProgressId(), i, float(double(i) / rect.height));
        filter->ProcessLines(rect.x, rect.y + i, rect.width, output);
    }
    // Reached by graphs and by empty rectangles too, but not after a cancel, which returns from
    // inside the loop.
    host->ReportProgress(filter->GetProgressId(), rect.height, 1.0f);
}

void FinishRun(GfxFilter* filter)
{
    GfxFilterHost* host = filter->GetHost();
    if (!filter->IsGraph()) {
        const int inputCount = GetFilterInputCount(filter);
        // The same input numbers and thread index as in BeginRun are used, so each registration
        // meets its release. A skipped release would keep the accessor's user count above zero and
        // its line caches in memory.
        for (int i = 0; i < inputCount; ++i)
            host->GetInput(i, filter->GetThreadIndex())->ReleaseFilter(filter);
    }
    host->EndRun(filter->GetProgressId());
    filter->Finish();
}
