// What the pixel bridge does with the filter record of the call it is in: describes the merged
// document or the filter's layer (size, pixel format, resolution, depth), reads the merged document
// through the channel ports (CMYK and profiled documents handed over as RGB) or the layer through the
// filter's rows, and writes rows back into the layer.
// Main thread, inside the host's filter call. The record is the host's and is borrowed for the call;
// pixel buffers handed to the sender come from the sender's allocation function and become the
// sender's. Failure is a false result; a refused output request also leaves an error text for the host.
#pragma once

#include "bridge/bridge_protocol.h"
#include "platform/host_filter.h"

// Keeps the record for the call; uses 32-bit coordinates whenever the host offers them.
void SetFilterRecord(HostFilterRecord* record);
HostFilterRecord* GetFilterRecord();

// The host's format of the merged document (document) or of the filter's layer, and its depth; the
// empty format when the mode and depth have none.
PixelFormat GetHostPixelFormat(bool document, int& depth);
// The format a document read is handed over in.
PixelFormat GetConvertedPixelFormat(PixelFormat format);
bool FillImageInfo(BridgeImageInfo& info, int32_t* wholeSize, bool document);

// Fills the record's buffer and row bytes (and planes) for its rectangle. False leaves the buffer
// null and the row bytes 0.
bool ReadPixels(BridgeReadRequest& request);
// Writes the record's rows into the layer. False when the host refuses the rows or they do not fit.
bool WritePixels(const BridgeWriteRequest& request);

void SetErrorString(const char* text);
bool HasErrorString();
void ClearFilterRects();
// Caps the buffer the host may offer the filter.
void LimitFilterBuffer(int32_t limit);

extern const char kOutputRowsRefusedMessage[];
