// The host document's geometry while an automation run resizes it layer by layer: the canvas made
// large enough for every old and new layer rectangle, the rectangles of the job that runs now, the
// host's own transform for layers no job resizes, the clearing of a shrunk layer's old pixels, and at
// the end the canvas cut to the new size, the new resolution and the guides moved.
// Main thread only (inside the host's call). The job rectangles, whole-document flag and job scale
// are process-wide and plain; they are empty, true and 100 % outside a layer job. Events are played
// silently; canvas, image-size and transform steps answer 0 or the host's error, the selection and
// guide steps ignore the host's answers.
#pragma once

#include "foundation/geometry.h"
#include "platform/host_interface.h"

// The rectangle scaled outward to whole pixels; a side that would vanish keeps one pixel.
IxaRect ScaleRect(const IxaRect& rect, double horizontal, double vertical);

// The current job's rectangles in the enlarged canvas (all zero outside a layer job), and whether it
// reads the merged document rather than one layer.
IxaRect GetJobSourceRect();
IxaRect GetJobTargetRect();
bool IsWholeDocumentJob();

// The new document size against the old, in percent, as the host job computed it.
void SetJobScale(double horizontal, double vertical);
void GetJobScale(double& horizontal, double& vertical);

// The document size the bridge last reported, which stands in for a document rectangle the host left
// empty.
void SetReportedDocumentSize(int32_t width, int32_t height);

// Sets the job rectangles and the whole-document flag for a layer list index (-1: the merged
// document, started on the run's chosen layer) and selects the layer in the host when asked. Answers
// the job's target size, or (0, 0) for the merged document and outside an automation run.
IxaPoint SelectJobLayer(int32_t index, bool select);

// Plays the canvas-size event: anchored left-top or right-bottom.
HostError SetCanvasSize(int32_t width, int32_t height, bool leftTop, bool relative);
// Has the host scale the target layer by the job scale and move it from the job's source to its
// target rectangle.
HostError TransformCurrentLayer();
// The selection: a rectangle, or none for an empty one.
void SetSelectionRect(const IxaRect& rect);
void InvertSelection();
void DeleteSelection();
// Clears the current layer's pixels outside the job's target rectangle when the source reaches beyond.
void ClearOutsideResult();
