// The document a simulated host holds: size, mode, depth, resolution, background, layers, channels,
// guides, a pixel selection and the target layer, read from a small text file (with image files for
// pixels beside it) or taken from an image file's header, and written back in the same form.
// One thread. Failures are a false result with a message naming the line or the file.
//
// Text form, one statement a line, '#' starts a comment, names in double quotes:
//   name "Poster"            size 640 480          mode rgb|gray|cmyk|lab|indexed|bitmap
//   depth 8|16|32            resolution 300        background yes|no
//   layer name="Text" bounds=10,20,300,40|none visible=yes kind=pixel|text|adjustment mask=yes vectormask=no
//         pixels=layer1.png
//   channel name="Alpha 1" alpha=yes visible=no pixels=alpha1.png
//   guide 120 pixels|percent horizontal|vertical
//   selection 10,20,30,40 | selection pixels=selection.png
//   target 2                 (a layer's index, 0 = background; -1 = none; default: the top layer)
//   profile cmyk.icc         (the document's ICC profile, at most kSimLargestProfile bytes)
//   exif photo.exif | iptc photo.iptc | xmp photo.xmp
//                            (metadata blocks the property suite hands out, as the export reads them;
//                            at most kSimLargestProfile bytes each)
// Pixel files (PNG or TIFF, 8 or 16 bits, or 32-bit floating-point TIFF, named relative to the document
// file) are the canvas's size: gray or RGB with alpha for a layer of a gray or RGB document, a CMYK
// TIFF (ink, with or without alpha) for a layer of a CMYK document, a CIELab TIFF for a layer of a Lab
// document, gray for a channel or the selection. The model keeps CMYK as the host does (65535 is no
// ink), Lab's a and b offset by half their range, and a 32-bit document's samples from 0 to 1 at 16
// bits (only gray and RGB documents have 32 bits). Saved CMYK and Lab layers are TIFFs, a 32-bit
// document's layers and channels floating-point TIFFs, everything else PNG.
// A layer with pixels takes its bounds from its opaque part; the background is always the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simhost {

constexpr size_t kSimLargestProfile = size_t(16) << 20;

struct SimLayer {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    std::string kind = "pixel";
    bool userMask = false;
    bool vectorMask = false;
    bool hasBounds = true;         // "bounds=none": the host's descriptor lacks them
    std::string pixelFile;         // as the text names it, until the pixels are loaded
    std::vector<uint16_t> pixels;  // canvas-sized, colour samples then transparency; empty: none
};

struct SimChannel {
    std::string name;
    bool alpha = false;
    bool visible = true;
    std::string pixelFile;
    std::vector<uint16_t> pixels;  // canvas-sized; empty: none
};

struct SimGuide {
    double position = 0;
    bool percent = false;
    bool horizontal = true;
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
    std::vector<SimGuide> guides;
    std::string selectionFile;
    std::vector<uint8_t> selection;  // canvas-sized mask, 0 or 255; empty: nothing selected
    std::string profileFile;
    std::vector<uint8_t> iccProfile;  // the document's ICC profile; empty: none
    // Metadata blocks the property suite hands out by key ('EXIF', 'capt', 'xmpd'); absent: none.
    std::map<uint32_t, std::vector<uint8_t>> properties;
    std::map<uint32_t, std::string> propertyFiles;  // the files the text names for them
    // The extra channel a select made current (a model position), or -1: edits go to the target layer.
    int32_t currentChannel = -1;

    int32_t ColourChannelCount() const;
    // A layer's samples per pixel: the colour channels and its transparency.
    int32_t LayerSamples() const { return ColourChannelCount() + 1; }
    bool HasPixels() const;
    // A pixel layer's bounds from its opaque part (the background: the canvas).
    void UpdateBounds(size_t position);
};

// Reads the text form; a file that is not text in that form is tried as a PNG or PNM image.
bool LoadDocument(const std::string& path, SimDocument& document, std::string& error);
bool ParseDocumentText(const std::string& text, SimDocument& document, std::string& error);
// Loads the pixel files the text named, relative to `folder`.
bool LoadDocumentPixels(SimDocument& document, const std::string& folder, std::string& error);
// Writes "document.txt" and one image file per layer and channel with pixels (and the selection) into
// an existing folder; reading "document.txt" back gives the same document. Pixel files are PNG (CMYK
// layers TIFF), or with `uncompressed` all uncompressed TIFF, quick to write and read for a handover.
bool SaveDocument(const SimDocument& document, const std::string& folder, std::string& error,
                  bool uncompressed = false);

}  // namespace simhost
