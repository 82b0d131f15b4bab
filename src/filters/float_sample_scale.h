// FloatSampleScale: the factor that brings the samples of the image being worked on to the unit range
// where the host hands over 32-bit floating-point samples: 1 / (maximum - minimum) of that image's
// samples, and 1.0 for every other image. Amounts that are meant per unit of sample range (the film
// grain) are multiplied by it.
// Threads: any thread may read it at any time without a lock (it is one atomic double); the host-image
// reader sets it before a run starts, and a run reads it while nothing writes.
#pragma once

// 1.0 until the host-image reader sets another value.
double GetFloatSampleScale();
void SetFloatSampleScale(double scale);
