// The document a simulated host holds: size, mode, depth, resolution, background, layers, channels
// and the target layer, read from a small text file or taken from an image file's header.
// One thread. Failures are a false result with a message naming the line or the file.
//
// Text form, one statement a line, '#' starts a comment, names in double quotes:
//   name "Poster"            size 640 480          mode rgb|gray|cmyk|lab|indexed|bitmap
//   depth 8|16|32            resolution 300        background yes|no
//   layer name="Text" bounds=10,20,300,40 visible=yes kind=pixel|text|adjustment mask=yes vectormask=no
//   channel name="Alpha 1" alpha=yes visible=no
//   target 2                 (a layer's index, 0 = background; -1 = none; default: the top layer)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhost {

struct SimLayer {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    std::string kind = "pixel";
    bool userMask = false;
    bool vectorMask = false;
};

struct SimChannel {
    std::string name;
    bool alpha = false;
    bool visible = true;
};

struct SimDocument {
    std::string name = "Untitled";
    int32_t width = 0, height = 0;
    std::string mode = "rgb";
    int32_t depth = 8;
    double resolution = 72.0;
    bool hasBackground = true;
    // Index 0 is the background when the document has one; layer indexes follow the host's count.
    std::vector<SimLayer> layers;
    std::vector<SimChannel> channels;  // the colour channels first, then extra ones
    int32_t target = 0;

    int32_t ColourChannelCount() const;
};

// Reads the text form; a file that is not text in that form is tried as a PNG or PNM image.
bool LoadDocument(const std::string& path, SimDocument& document, std::string& error);
bool ParseDocumentText(const std::string& text, SimDocument& document, std::string& error);

}  // namespace simhost
