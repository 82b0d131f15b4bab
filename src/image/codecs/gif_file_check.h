// The check every GIF file passes before the toolkit's GIF decoder sees it. The toolkit's decoder (as
// shipped with Debian 12) trusts the file: a frame of width or height 0, an LZW minimum code size above
// 11, a code that names no table entry or a file cut inside a colour table corrupt or leak its heap, and
// it allocates every frame at the size its header claims. CheckGifFile walks the blocks exactly as that
// decoder will (logical screen, colour tables, extensions, image descriptors, and each frame's LZW data
// through the same code reader, so it knows where the decoder will stand after every frame) and refuses
// what the decoder would mishandle. Files the decoder rejects safely on its own are passed on.
// Pure, any thread; reads the file from its position and puts the position back. Allocates nothing that
// depends on the file. Failure is a message text (English, static), success null.
#pragma once

#include <cstdint>

class IxaFile;

struct GifFileCheck {
    // The first frame, the one delivered.
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    // How many pixels of the first frame the decoder writes, counted in its writing order (row by row,
    // interlaced rows in pass order); the rest of the frame is never written by it.
    uint64_t decodedPixels = 0;
};

const char* CheckGifFile(IxaFile* file, GifFileCheck& check);

// The position of row y of a frame of the given height in the order the decoder writes rows.
int64_t GifRowWriteOrder(int32_t y, int32_t height, bool interlaced);
