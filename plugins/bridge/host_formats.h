// The host's image modes and depths as the product's pixel formats, shared by the bridge plug-in
// (layers and the merged document) and the main bundle's export reader, so that both read a host
// image the same way. Pure functions; any thread.
#pragma once

#include "image/pixel_format.h"

// The format of `channels` interleaved samples of a host image of the mode and depth (32-bit images
// hold floats and are described by 16-bit formats). A count that is not the table's main format's
// takes its alternative when the counts match (always for the merged document), else a colour-engine
// word with the extra channels. The empty format for a mode and depth without an entry.
PixelFormat HostPixelFormatFor(int mode, int depth, int channels, bool document);
