/*
 * Keeps one process-wide scale in an atomic, so a reader gets a whole value, old or new.
 */
#include "filters/float_sample_scale.h"

#include <atomic>

namespace {

std::atomic<double> FloatSampleScale{1.0};

}  // namespace

double GetFloatSampleScale()
{
    return FloatSampleScale.load(std::memory_order_relaxed);
}

void SetFloatSampleScale(double scale)
{
    FloatSampleScale.store(scale, std::memory_order_relaxed);
}
