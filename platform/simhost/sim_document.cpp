/*
 * Reads a document model from a small line-based text, or takes only the size of a PNG or PNM
 * image, and writes a document back as the same kind of text with its pixel, profile and metadata
 * files beside it. Loading runs in two stages. The text is parsed first, which settles the canvas,
 * the layers, the channels and the target, and then the files it names are read against that
 * canvas. The second stage relies on the first, since each pixel file must match the parsed size
 * and mode. Samples are 16-bit in memory, and CMYK is held inverted there, so reading and writing
 * both flip it. Failures return false with a message, and the document may then be only partly
 * filled.
 */
#include "platform/simhost/sim_document.h"

#include "platform/simhost/sim_images.h"
#include "platform/simhost/sim_memory.h"
#include "platform/host_property_suite.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace simhost {
namespace {

// Splits a line into words; a double-quoted part keeps its blanks (the quotes are dropped).
std::vector<std::string> Words(const std::string& line)
{
    // `any` says that a word has begun, even with no characters in it, so name "" yields two
    // words, the second empty. Quotes may open inside a word: name="Layer 1" becomes the single
    // word name=Layer 1. A quote left open takes in the rest of the line.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

// The whole text must be the number: "12" passes, while "12x", " 12", "+12" and the empty text
// fail, as does a number beyond 32 bits. `value` may already have changed when the answer is false
// ("12x" leaves 12 in it), so callers must go by the result.
bool ToInt(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// from_chars ignores the locale, so the decimal sign is a point on each machine, matching what
// NumberText writes.
bool ToDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Other words leave `value` as it was and are refused, so a misspelt flag stops the load instead
// of silently keeping a default.
bool ToBool(const std::string& text, bool& value)
{
    if (text == "yes" || text == "1") {
        value = true;
        return true;
    }
    if (text == "no" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

// Word 0 is the keyword itself, so the settings start at word 1. They may come in any order, a
// repeated key overwrites the earlier one, and an unknown key refuses the line.
bool ParseLayer(const std::vector<std::string>& words, SimLayer& layer)
{
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            return false;
        // The split is at the first equals sign, so a value may contain more of them: name=a=b
        // gives the name a=b.
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "name") {
            layer.name = value;
        } else if (key == "bounds" && value == "none") {
            layer.hasBounds = false;
        } else if (key == "bounds") {
            // The four numbers are collected here first, so the layer's own bounds change only
            // after the whole list has passed its checks.
            int32_t v[4];
            std::istringstream parts(value);
            std::string part;
            for (int n = 0; n < 4; ++n) {
                if (!std::getline(parts, part, ',') || !ToInt(part, v[n]))
                    return false;
            }
            // Far beyond any canvas, so that moving a layer never leaves 32 bits.
            for (int32_t part : v) {
                // Even the sum of two such numbers fits: 1000000000 + 1000000000 = 2000000000,
                // below the 32-bit limit of 2147483647, so x + width can be formed without
                // overflow.
                if (part < -1000000000 || part > 1000000000)
                    return false;
            }
            if (v[2] < 0 || v[3] < 0)
                return false;
            layer.x = v[0], layer.y = v[1], layer.width = v[2], layer.height = v[3];
        } else if (key == "visible") {
            if (!ToBool(value, layer.visible))
                return false;
        } else if (key == "kind") {
            if (value != "pixel" && value != "text" && value != "adjustment")
                return false;
            layer.kind = value;
        } else if (key == "mask") {
            if (!ToBool(value, layer.userMask))
                return false;
        } else if (key == "vectormask") {
            if (!ToBool(value, layer.vectorMask))
                return false;
        } else if (key == "pixels" && !value.empty()) {
            // An empty file name is refused because an empty `pixelFile` is how the loader
            // recognises a layer without a file.
            layer.pixelFile = value;
        } else {
            return false;
        }
    }
    return true;
}

// The last condition of the chain picks the flag by its key and is true when the flag's value
// cannot be read. It is also true for a key that is neither alpha nor visible, so unknown keys are
// refused there too.
bool ParseChannel(const std::vector<std::string>& words, SimChannel& channel)
{
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "name")
            channel.name = value;
        else if (key == "pixels" && !value.empty())
            channel.pixelFile = value;
        else if (key == "alpha" ? !ToBool(value, channel.alpha) : key == "visible" ? !ToBool(value, channel.visible) : true)
            return false;
    }
    return true;
}

uint32_t BigEndian32(const unsigned char* p)
{
    // The bytes are widened before shifting, because a byte of 128 or more moved up by 24 would
    // not fit a signed int. The bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Only the size matters to the host's model; the pixels travel later.
bool ReadImageHeader(const std::string& bytes, int32_t& width, int32_t& height)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A PNG has 8 signature bytes, then the first chunk's 4-byte length and 4-byte type, so the
    // width starts at byte 16 and the height at byte 20. The 24 bytes asked for here cover exactly
    // that much.
    if (bytes.size() >= 24 && std::equal(kPng, kPng + 8, p) && bytes.compare(12, 4, "IHDR") == 0) {
        const uint32_t w = BigEndian32(p + 16), h = BigEndian32(p + 20);
        // The sizes are unsigned in the file and signed in the model, so anything above the signed
        // maximum is refused before the casts below.
        if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
            return false;
        width = int32_t(w), height = int32_t(h);
        return true;
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') {
        // Header words after the magic, skipping comments.
        std::istringstream in(bytes.substr(2, 512));
        std::string word;
        int32_t values[2];
        int found = 0;
        // Line breaks and blanks separate words alike. "P6", a comment line and then "640 480"
        // give 640 and 480, and reading stops there without looking at the later header words. A
        // header whose size lies beyond the 512 bytes taken above is not recognised.
        while (found < 2 && in >> word) {
            if (word[0] == '#') {
                // The rest of the line is thrown away; `word` only serves as the place to put it
                // and is overwritten by the next read.
                std::getline(in, word);
                continue;
            }
            if (!ToInt(word, values[found]) || values[found] <= 0)
                return false;
            ++found;
        }
        if (found < 2)
            return false;
        width = values[0], height = values[1];
        return true;
    }
    return false;
}

}  // namespace

int32_t SimDocument::ColourChannelCount() const
{
    // This count is also the index of the first extra channel, because the parser puts the colour
    // channels at the front of `channels`. Both the parser and SaveDocument depend on it, so a new
    // mode must be added here as well as to the parser's list.
    if (mode == "gray" || mode == "bitmap" || mode == "indexed")
        return 1;
    if (mode == "cmyk")
        return 4;
    return 3;
}

namespace {

bool ParseRect(const std::string& text, int32_t (&v)[4])
{
    // `v` is partly written when a later number fails, so it may be used only after a true result.
    std::istringstream parts(text);
    std::string part;
    for (int n = 0; n < 4; ++n) {
        if (!std::getline(parts, part, ',') || !ToInt(part, v[n]))
            return false;
    }
    // Reading the fourth number of "0,0,10,10" runs into the end of the text, which accepts it. In
    // "0,0,10,10,5" it stops at a comma instead, and the 5 that follows refuses the text.
    return parts.eof() || (std::getline(parts, part) && part.empty());
}

// The order is fixed as position, unit, direction, for example "guide 50 percent vertical", and
// SaveDocument writes guides in the same order.
bool ParseGuide(const std::vector<std::string>& words, SimGuide& guide)
{
    if (words.size() != 4 || !ToDouble(words[1], guide.position))
        return false;
    if (words[2] != "pixels" && words[2] != "percent")
        return false;
    if (words[3] != "horizontal" && words[3] != "vertical")
        return false;
    guide.percent = words[2] == "percent";
    guide.horizontal = words[3] == "horizontal";
    return true;
}

// to_chars without a format gives the shortest text that reads back as the same double, so 72.0 is
// written as 72 and 0.1 as 0.1. Saving and loading again therefore does not shift a resolution or
// a guide.
std::string NumberText(double value)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, ptr);
}

std::string BoolText(bool value)
{
    return value ? "yes" : "no";
}

// The image a layer's, channel's or the selection's samples make, for writing.
SimImage ImageOf(const SimDocument& document, const std::vector<uint16_t>& samples, int32_t channels)
{
    SimImage image;
    image.width = document.width, image.height = document.height, image.channels = channels;
    image.samples = samples;
    // More than one channel means a layer's samples. Extra channels and the selection come with
    // one and stay plain gray whatever the document's mode.
    image.lab = channels > 1 && document.mode == "lab";
    if (channels > 1 && document.mode == "cmyk") {
        // Back to ink, as a CMYK TIFF holds it.
        image.cmyk = true;
        for (size_t i = 0; i < image.samples.size(); i += size_t(channels)) {
            // The last sample of each pixel is transparency and is not inverted. A cyan sample of
            // 65535 (no ink) becomes 0, and 0 (full ink) becomes 65535; LoadPixels applies the
            // same subtraction, so a round trip restores the values.
            for (int32_t c = 0; c < channels - 1; ++c)
                image.samples[i + size_t(c)] = uint16_t(65535 - image.samples[i + size_t(c)]);
        }
    }
    return image;
}

// A pixel file as the document needs it: the canvas's size, with the samples the target holds; with
// `opaque` (the background) every pixel's transparency is full. Read a row at a time straight into
// the model, so that a layer never exists twice in memory and each sample is written once.
bool LoadPixels(const SimDocument& document, const std::string& path, int32_t samples, bool opaque,
                std::vector<uint16_t>& out, std::string& error)
{
    // One sample means a channel or the selection; otherwise the last sample is transparency, so 5
    // samples stand for 4 colours.
    const int32_t colours = samples == 1 ? 1 : samples - 1;
    // Only a layer of a CMYK or Lab document holds CMYK or Lab; its channels stay gray.
    const bool cmyk = samples > 1 && document.mode == "cmyk";
    const bool lab = samples > 1 && document.mode == "lab";
    const size_t rowSamples = size_t(document.width) * size_t(samples);
    std::vector<uint16_t> pixels;
    int32_t fileChannels = 0, fileColours = 0;
    bool fileAlpha = false;
    // This must run before the first row, since it records the file's layout that the row step
    // reads. Each refusal sets the message and yields false through the comma operator.
    const auto accept = [&](const SimImage& image, std::string& message) {
        if (image.width != document.width || image.height != document.height)
            return message = path + " is not the canvas's size", false;
        fileChannels = image.channels;
        fileColours = image.cmyk ? 4 : image.channels >= 3 ? 3 : 1;
        // Exactly one channel beyond the colours counts as transparency: a 2-channel file is gray
        // with transparency, a 4-channel one that is not CMYK is RGB with transparency. Further
        // extra channels make this false and are skipped when rows are copied.
        fileAlpha = image.channels == fileColours + 1;
        if (fileColours != colours || image.cmyk != cmyk || image.lab != lab)
            return message = path + (colours == 1 ? " is not gray"
                                     : cmyk       ? " is not CMYK"
                                     : lab        ? " is not Lab"
                                                  : " is not RGB"),
                   false;
        // Reserving sets aside room for the whole image but leaves the vector's size at 0. The
        // rows are then appended without a reallocation, which would briefly hold two copies.
        pixels.reserve(rowSamples * size_t(document.height));
        PopulateForWriting(pixels.data(), pixels.capacity() * sizeof(uint16_t));
        return true;
    };
    std::vector<uint16_t> line(rowSamples);
    const auto row = [&](int32_t, const uint16_t* in) {
        // A file laid out as the model is taken as it is.
        if (fileChannels == samples && !cmyk && !opaque) {
            pixels.insert(pixels.end(), in, in + rowSamples);
            return;
        }
        uint16_t* to = line.data();
        // The two pointers advance by different steps, as the file may have more or fewer channels
        // per pixel than the model. An RGB file read into a layer moves 3 samples on in the file
        // and 4 in the model.
        for (int32_t x = 0; x < document.width; ++x, in += fileChannels, to += samples) {
            // The host keeps CMYK as the light left: its maximum is no ink.
            for (int32_t c = 0; c < colours; ++c)
                to[c] = cmyk ? uint16_t(65535 - in[c]) : in[c];
            // A file without transparency gives a fully opaque layer. With a single target sample
            // nothing is written here, so transparency in a gray file meant for a channel is
            // dropped.
            if (samples > 1)
                to[colours] = fileAlpha && !opaque ? in[fileColours] : 65535;
        }
        pixels.insert(pixels.end(), line.begin(), line.end());
    };
    if (!ReadImageRows(path, accept, row, error))
        return false;
    // `out` is replaced only after the whole file has been read, so a failure halfway leaves the
    // target's earlier samples alone.
    out = std::move(pixels);
    return true;
}

}  // namespace

// A selection given as a rectangle counts as well, since the parser fills its samples without any
// file.
bool SimDocument::HasPixels() const
{
    if (!selection.empty())
        return true;
    for (const SimLayer& layer : layers) {
        if (!layer.pixels.empty())
            return true;
    }
    for (const SimChannel& channel : channels) {
        if (!channel.pixels.empty())
            return true;
    }
    return false;
}

// `position` must be a valid index into `layers`; it counts from 0 even when there is no
// background, unlike the host's layer numbers.
void SimDocument::UpdateBounds(size_t position)
{
    SimLayer& layer = layers[position];
    if (hasBackground && position == 0) {
        layer.x = layer.y = 0;
        layer.width = width, layer.height = height;
        return;
    }
    // Without samples there is nothing to measure, so the bounds given in the text stand.
    if (layer.pixels.empty())
        return;
    const int32_t samples = LayerSamples();
    const auto opaque = [&](int32_t x, int32_t y) {
        return layer.pixels[(size_t(y) * width + x) * samples + samples - 1] != 0;
    };
    // Without an early way out, so that a transparent row is read at the memory's pace.
    const auto rowHasOpaque = [&](int32_t y) {
        // Starts at the transparency of the row's first pixel and then steps a whole pixel at a
        // time, so colour samples are not looked at.
        const uint16_t* alpha = layer.pixels.data() + size_t(y) * width * samples + samples - 1;
        uint16_t any = 0;
        for (int32_t x = 0; x < width; ++x)
            any |= alpha[size_t(x) * samples];
        return any != 0;
    };
    // Each edge is searched from outside in and only as far as the edge found so far, so that a
    // mostly opaque layer costs a few pixels per row rather than every pixel.
    int32_t left = width, top = 0, right = -1, bottom = height - 1;
    while (top < height && !rowHasOpaque(top))
        ++top;
    if (top < height) {
        // This needs no lower limit: row `top` is known to hold an opaque pixel, so the search
        // stops there at the latest.
        while (!rowHasOpaque(bottom))
            --bottom;
        // On a canvas 10 wide, a first row opaque from 4 to 6 sets left to 4 and right to 6. The
        // next row is then tested only at 0 to 3 and at 9 down to 7, because other pixels cannot
        // widen the bounds.
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = 0; x < left; ++x) {
                if (opaque(x, y)) {
                    left = x;
                    break;
                }
            }
            for (int32_t x = width - 1; x > right; --x) {
                if (opaque(x, y)) {
                    right = x;
                    break;
                }
            }
        }
    }
    // `right` is still -1 only when no row had an opaque pixel, and a fully transparent layer gets
    // empty bounds at the origin.
    if (right < 0) {
        layer.x = layer.y = layer.width = layer.height = 0;
        return;
    }
    // Both edges are inclusive, hence the added 1: left 4 and right 6 make a width of 3.
    layer.x = left, layer.y = top, layer.width = right - left + 1, layer.height = bottom - top + 1;
}


namespace {

// The property key a document line names a metadata block by, or 0.
uint32_t PropertyKeyOf(const std::string& word)
{
    // SaveDocument writes its metadata lines with these same three words, so a new block kind has
    // to be added in both places.
    if (word == "exif")
        return kHostPropertyExif;
    if (word == "iptc")
        return kHostPropertyIptc;
    if (word == "xmp")
        return kHostPropertyXmp;
    return 0;
}

// A profile's or metadata block's whole file, refused when empty or larger than the host keeps.
bool ReadBlockFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.clear();
    char chunk[65536];
    // The size is tested between chunks, so a huge file is abandoned soon after passing the limit
    // instead of being read whole. A file that cannot be opened never enters the loop, leaves
    // `bytes` empty and is refused below.
    while (in && bytes.size() <= kSimLargestProfile) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return !bytes.empty() && bytes.size() <= kSimLargestProfile;
}

}  // namespace

bool ParseDocumentText(const std::string& text, SimDocument& document, std::string& error)
{
    // Everything the caller had set is lost here, including the name, and a failure further down
    // leaves the document partly filled.
    document = SimDocument();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool sawSize = false, sawTarget = false;
    std::vector<int32_t> selectionRect;
    while (std::getline(lines, line)) {
        ++number;
        // A # starts a comment unless a quote stands before it, so a layer named "A # 1" keeps its
        // name. When the line has no quote, find returns its largest value, which is greater than
        // any position.
        const size_t hash = line.find('#');
        if (hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        const std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        const std::string& what = words[0];
        // Stays false unless a branch accepts the line, so an unknown keyword or a wrong number of
        // words is an error with its line number.
        bool ok = false;
        if (what == "name" && words.size() == 2) {
            document.name = words[1];
            ok = true;
        } else if (what == "size" && words.size() == 3) {
            ok = ToInt(words[1], document.width) && ToInt(words[2], document.height) && document.width > 0 &&
                 document.height > 0 && document.width <= 300000 && document.height <= 300000;
            sawSize = ok;
        } else if (what == "mode" && words.size() == 2) {
            static const char* const kModes[] = {"rgb", "gray", "cmyk", "lab", "indexed", "bitmap"};
            for (const char* mode : kModes)
                ok = ok || words[1] == mode;
            document.mode = words[1];
        } else if (what == "depth" && words.size() == 2) {
            ok = ToInt(words[1], document.depth) &&
                 (document.depth == 1 || document.depth == 8 || document.depth == 16 || document.depth == 32);
        } else if (what == "resolution" && words.size() == 2) {
            ok = ToDouble(words[1], document.resolution) && document.resolution > 0;
        } else if (what == "background" && words.size() == 2) {
            ok = ToBool(words[1], document.hasBackground);
        } else if (what == "layer") {
            SimLayer layer;
            ok = ParseLayer(words, layer);
            // The order of the lines is the order of the layers, and the first one is the
            // background when there is one. A layer that failed to parse is added too, but the
            // load ends just below.
            document.layers.push_back(layer);
        } else if (what == "channel") {
            SimChannel channel;
            ok = ParseChannel(words, channel);
            document.channels.push_back(channel);
        } else if (what == "guide") {
            SimGuide guide;
            ok = ParseGuide(words, guide);
            document.guides.push_back(guide);
        } else if (what == "selection" && words.size() == 2) {
            int32_t v[4];
            // This rfind is a test for how the word begins, and 7 is the length of that prefix.
            if (words[1].rfind("pixels=", 0) == 0) {
                document.selectionFile = words[1].substr(7);
                ok = !document.selectionFile.empty();
            } else if (ParseRect(words[1], v) && v[2] > 0 && v[3] > 0) {
                // Only remembered here, because the size line may come later and the selection
                // cannot be filled before the canvas is known.
                selectionRect.assign(v, v + 4);
                ok = true;
            }
        } else if (what == "profile" && words.size() == 2) {
            document.profileFile = words[1];
            ok = !document.profileFile.empty();
        } else if (PropertyKeyOf(what) && words.size() == 2 && !words[1].empty()) {
            document.propertyFiles[PropertyKeyOf(what)] = words[1];
            ok = true;
        } else if (what == "target" && words.size() == 2) {
            // Only the lower limit can be tested now; the upper one depends on how many layers the
            // remaining lines add.
            ok = ToInt(words[1], document.target) && document.target >= -1;
            sawTarget = true;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    if (!sawSize) {
        error = "the document has no size line";
        return false;
    }
    // A text with no layer lines, such as the one made from an image's size, still gets one layer
    // covering the canvas, so the target range below is not empty.
    if (document.layers.empty()) {
        SimLayer whole;
        whole.name = document.hasBackground ? "Background" : "Layer 1";
        whole.width = document.width, whole.height = document.height;
        document.layers.push_back(whole);
    }
    // The background always covers the canvas.
    if (document.hasBackground)
        document.UpdateBounds(0);
    // Host layer indexes start at 0 only when there is a background.
    const int32_t first = document.hasBackground ? 0 : 1;
    // Three layers are numbered 0 to 2 with a background and 1 to 3 without. When no target line
    // was read, the last layer becomes the target; -1 passes the check although it is not a layer
    // number.
    const int32_t last = first + int32_t(document.layers.size()) - 1;
    if (!sawTarget)
        document.target = last;
    if (document.target != -1 && (document.target < first || document.target > last)) {
        error = "the target is not a layer of the document";
        return false;
    }
    // The colour channels always exist; a text names only the extra ones.
    static const char* const kRgb[] = {"Red", "Green", "Blue"};
    static const char* const kCmyk[] = {"Cyan", "Magenta", "Yellow", "Black"};
    static const char* const kLab[] = {"Lightness", "a", "b"};
    std::vector<SimChannel> colour;
    for (int32_t i = 0; i < document.ColourChannelCount(); ++i) {
        SimChannel channel;
        channel.name = document.mode == "cmyk" ? kCmyk[i]
                       : document.mode == "lab" ? kLab[i]
                       : document.ColourChannelCount() == 1 ? "Gray" : kRgb[i];
        colour.push_back(channel);
    }
    // They go in front so that extra channels start at ColourChannelCount(). In an RGB document
    // the first extra channel named by the text ends up at index 3.
    document.channels.insert(document.channels.begin(), colour.begin(), colour.end());
    if (!selectionRect.empty()) {
        // The product is formed in 64 bits, since 300000 by 300000 is 90000000000 and would
        // overflow 32.
        if (int64_t(document.width) * document.height > kSimLargestImage) {
            error = "a selection needs a smaller canvas";
            return false;
        }
        document.selection.assign(size_t(document.width) * document.height, 0);
        const int32_t x0 = std::max(0, selectionRect[0]), y0 = std::max(0, selectionRect[1]);
        // The selection's numbers have no upper limit in ParseRect, so start plus width is added
        // in 64 bits before being cut to the canvas. On a canvas 100 wide, x = -10 with width 30
        // selects columns 0 to 19. A rectangle wholly outside runs no loop and leaves a mask of
        // zeros.
        const int32_t x1 = int32_t(std::min<int64_t>(document.width, int64_t(selectionRect[0]) + selectionRect[2]));
        const int32_t y1 = int32_t(std::min<int64_t>(document.height, int64_t(selectionRect[1]) + selectionRect[3]));
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x)
                document.selection[size_t(y) * document.width + x] = 255;
        }
    }
    return true;
}

bool LoadDocumentPixels(SimDocument& document, const std::string& folder, std::string& error)
{
    // File names are relative to the model's own folder unless they begin with a slash.
    auto pathOf = [&](const std::string& file) {
        return file.empty() || file[0] == '/' || folder.empty() ? file : folder + "/" + file;
    };
    if (!document.profileFile.empty() && !ReadBlockFile(pathOf(document.profileFile), document.iccProfile))
        return error = "cannot read the profile " + document.profileFile, false;
    for (const auto& [key, file] : document.propertyFiles) {
        if (!ReadBlockFile(pathOf(file), document.properties[key]))
            return error = "cannot read the metadata block " + file, false;
    }
    bool any = !document.selectionFile.empty();
    for (const SimLayer& layer : document.layers)
        any = any || !layer.pixelFile.empty();
    for (const SimChannel& channel : document.channels)
        any = any || !channel.pixelFile.empty();
    // Returning here lets a document with no pixel files have any mode and depth the parser
    // accepts; the limits below apply only once samples must be read.
    if (!any)
        return true;
    if (document.mode != "rgb" && document.mode != "gray" && document.mode != "cmyk" && document.mode != "lab")
        return error = "pixels need an rgb, gray, cmyk or lab document", false;
    if (document.depth != 8 && document.depth != 16 && document.depth != 32)
        return error = "pixels need a depth of 8, 16 or 32", false;
    // The host keeps 32 bits for light only.
    if (document.depth == 32 && document.mode != "rgb" && document.mode != "gray")
        return error = "32-bit pixels need an rgb or gray document", false;
    for (size_t i = 0; i < document.layers.size(); ++i) {
        SimLayer& layer = document.layers[i];
        if (layer.pixelFile.empty())
            continue;
        // The background has no transparency.
        const bool background = document.hasBackground && i == 0;
        if (!LoadPixels(document, pathOf(layer.pixelFile), document.LayerSamples(), background, layer.pixels, error))
            return false;
        // The bounds found in the samples replace those from the text, so this has to follow the
        // loading of the layer's pixels.
        document.UpdateBounds(i);
    }
    for (SimChannel& channel : document.channels) {
        if (!channel.pixelFile.empty() && !LoadPixels(document, pathOf(channel.pixelFile), 1, false, channel.pixels, error))
            return false;
    }
    if (!document.selectionFile.empty()) {
        std::vector<uint16_t> mask;
        if (!LoadPixels(document, pathOf(document.selectionFile), 1, false, mask, error))
            return false;
        document.selection.resize(mask.size());
        // The selection is all or nothing in the model: 32768 and above become 255, 32767 and
        // below become 0, so soft edges in the file turn hard.
        for (size_t i = 0; i < mask.size(); ++i)
            document.selection[i] = mask[i] >= 32768 ? 255 : 0;
    }
    return true;
}

// The pixel, profile and metadata files are written before document.txt, so a failure among them
// leaves an earlier document.txt as it was, though some files beside it may already be replaced.
bool SaveDocument(const SimDocument& document, const std::string& folder, std::string& error, bool uncompressed)
{
    std::ostringstream out;
    out << "# written by the simulated host\n";
    out << "name \"" << document.name << "\"\n";
    out << "size " << document.width << ' ' << document.height << '\n';
    out << "mode " << document.mode << "\ndepth " << document.depth << '\n';
    out << "resolution " << NumberText(document.resolution) << '\n';
    out << "background " << BoolText(document.hasBackground) << '\n';
    const int32_t first = document.hasBackground ? 0 : 1;
    // A 32-bit document's files are floating-point TIFFs: PNG has no floats.
    const int depth = document.depth == 32 ? 32 : document.depth == 16 ? 16 : 8;
    const bool floats = depth == 32;
    for (size_t i = 0; i < document.layers.size(); ++i) {
        const SimLayer& layer = document.layers[i];
        out << "layer name=\"" << layer.name << "\" bounds=" << layer.x << ',' << layer.y << ',' << layer.width << ','
            << layer.height << " visible=" << BoolText(layer.visible) << " kind=" << layer.kind
            << " mask=" << BoolText(layer.userMask) << " vectormask=" << BoolText(layer.vectorMask);
        if (!layer.pixels.empty()) {
            // PNG has no CMYK, Lab or floats: such a document's layers go to TIFF.
            const SimImage image = ImageOf(document, layer.pixels, document.LayerSamples());
            const bool tiff = image.cmyk || image.lab || floats || uncompressed;
            // Files carry the host's layer number, so without a background the first layer goes to
            // layer1.
            const std::string file = "layer" + std::to_string(first + int32_t(i)) + (tiff ? ".tif" : ".png");
            if (!(tiff ? WriteTiffFile(folder + "/" + file, image, depth, error)
                             : WritePngFile(folder + "/" + file, image, depth, error)))
                return false;
            out << " pixels=" << file;
        }
        out << '\n';
    }
    // Colour channels are left out because the parser creates them again; writing them would add
    // them a second time as extra channels.
    for (size_t i = size_t(document.ColourChannelCount()); i < document.channels.size(); ++i) {
        const SimChannel& channel = document.channels[i];
        out << "channel name=\"" << channel.name << "\" alpha=" << BoolText(channel.alpha)
            << " visible=" << BoolText(channel.visible);
        if (!channel.pixels.empty()) {
            const bool tiff = floats || uncompressed;
            // The number counts from 1 and includes the colour channels, so the first extra
            // channel of an RGB document is channel4.
            const std::string file = "channel" + std::to_string(i + 1) + (tiff ? ".tif" : ".png");
            const SimImage image = ImageOf(document, channel.pixels, 1);
            if (!(tiff ? WriteTiffFile(folder + "/" + file, image, depth, error)
                               : WritePngFile(folder + "/" + file, image, depth, error)))
                return false;
            out << " pixels=" << file;
        }
        out << '\n';
    }
    for (const SimGuide& guide : document.guides) {
        out << "guide " << NumberText(guide.position) << (guide.percent ? " percent" : " pixels")
            << (guide.horizontal ? " horizontal" : " vertical") << '\n';
    }
    if (!document.selection.empty()) {
        std::vector<uint16_t> mask(document.selection.size());
        // Full and zero samples fall on either side of the 32768 threshold used when loading, so
        // the mask comes back unchanged. A selection first given as a rectangle is saved as pixels
        // as well.
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = document.selection[i] ? 65535 : 0;
        // The mask has only two values, so 8 bits are enough at any document depth, and it stays a
        // PNG even when the layers go to TIFF.
        if (!WritePngFile(folder + "/selection.png", ImageOf(document, mask, 1), 8, error))
            return false;
        out << "selection pixels=selection.png\n";
    }
    if (!document.iccProfile.empty()) {
        std::ofstream profile(folder + "/profile.icc", std::ios::binary);
        profile.write(reinterpret_cast<const char*>(document.iccProfile.data()),
                      std::streamsize(document.iccProfile.size()));
        if (!profile)
            return error = "cannot write " + folder + "/profile.icc", false;
        out << "profile profile.icc\n";
    }
    for (const char* word : {"exif", "iptc", "xmp"}) {
        const auto block = document.properties.find(PropertyKeyOf(word));
        if (block == document.properties.end())
            continue;
        const std::string name = std::string("metadata.") + word;
        std::ofstream file(folder + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(block->second.data()), std::streamsize(block->second.size()));
        if (!file)
            return error = "cannot write " + folder + "/" + name, false;
        out << word << ' ' << name << '\n';
    }
    out << "target " << document.target << '\n';
    std::ofstream file(folder + "/document.txt", std::ios::trunc);
    file << out.str();
    // Closing flushes what is still buffered, so the test after it also catches a disk that filled
    // up at the end.
    file.close();
    if (!file)
        return error = "cannot write " + folder + "/document.txt", false;
    return true;
}

bool LoadDocument(const std::string& path, SimDocument& document, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::string bytes;
    char buffer[65536];
    // A model is a few lines; an image's header is at its start.
    file.read(buffer, sizeof(buffer));
    bytes.assign(buffer, size_t(file.gcount()));
    int32_t width = 0, height = 0;
    // The image test comes first, because the text parser would reject an image's bytes. For an
    // image only the size is used, and the resulting layer holds no samples.
    if (ReadImageHeader(bytes, width, height)) {
        document = SimDocument();
        const size_t slash = path.find_last_of('/');
        document.name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string text = "size " + std::to_string(width) + " " + std::to_string(height) + "\n";
        if (!ParseDocumentText(text, document, error))
            return false;
        // The name is set after parsing because ParseDocumentText starts from a fresh document and
        // discards the one given before it.
        document.name = slash == std::string::npos ? path : path.substr(slash + 1);
        return true;
    }
    // The end of the file is reached only if it is shorter than the buffer, so a text of 65536
    // bytes or more is refused here rather than parsed cut off.
    if (!file.eof()) {
        error = path + " is neither a document model nor a PNG or PNM image";
        return false;
    }
    if (!ParseDocumentText(bytes, document, error)) {
        error = path + ": " + error;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    return LoadDocumentPixels(document, slash == std::string::npos ? "." : path.substr(0, slash), error);
}

}  // namespace simhost
