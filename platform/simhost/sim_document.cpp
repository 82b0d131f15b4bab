#include "platform/simhost/sim_document.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace simhost {
namespace {

// Splits a line into words; a double-quoted part keeps its blanks (the quotes are dropped).
std::vector<std::string> Words(const std::string& line)
{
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

bool ToInt(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ToDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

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

bool ParseLayer(const std::vector<std::string>& words, SimLayer& layer)
{
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "name") {
            layer.name = value;
        } else if (key == "bounds") {
            int32_t v[4];
            std::istringstream parts(value);
            std::string part;
            for (int n = 0; n < 4; ++n) {
                if (!std::getline(parts, part, ',') || !ToInt(part, v[n]))
                    return false;
            }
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
        } else {
            return false;
        }
    }
    return true;
}

bool ParseChannel(const std::vector<std::string>& words, SimChannel& channel)
{
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "name")
            channel.name = value;
        else if (key == "alpha" ? !ToBool(value, channel.alpha) : key == "visible" ? !ToBool(value, channel.visible) : true)
            return false;
    }
    return true;
}

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Only the size matters to the host's model; the pixels travel later.
bool ReadImageHeader(const std::string& bytes, int32_t& width, int32_t& height)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 24 && std::equal(kPng, kPng + 8, p) && bytes.compare(12, 4, "IHDR") == 0) {
        const uint32_t w = BigEndian32(p + 16), h = BigEndian32(p + 20);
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
        while (found < 2 && in >> word) {
            if (word[0] == '#') {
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
    if (mode == "gray" || mode == "bitmap" || mode == "indexed")
        return 1;
    if (mode == "cmyk")
        return 4;
    return 3;
}

bool ParseDocumentText(const std::string& text, SimDocument& document, std::string& error)
{
    document = SimDocument();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool sawSize = false, sawTarget = false;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        const std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        const std::string& what = words[0];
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
            document.layers.push_back(layer);
        } else if (what == "channel") {
            SimChannel channel;
            ok = ParseChannel(words, channel);
            document.channels.push_back(channel);
        } else if (what == "target" && words.size() == 2) {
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
    if (document.layers.empty()) {
        SimLayer whole;
        whole.name = document.hasBackground ? "Background" : "Layer 1";
        whole.width = document.width, whole.height = document.height;
        document.layers.push_back(whole);
    }
    // Host layer indexes start at 0 only when there is a background.
    const int32_t first = document.hasBackground ? 0 : 1;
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
    document.channels.insert(document.channels.begin(), colour.begin(), colour.end());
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
    if (ReadImageHeader(bytes, width, height)) {
        document = SimDocument();
        const size_t slash = path.find_last_of('/');
        document.name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string text = "size " + std::to_string(width) + " " + std::to_string(height) + "\n";
        if (!ParseDocumentText(text, document, error))
            return false;
        document.name = slash == std::string::npos ? path : path.substr(slash + 1);
        return true;
    }
    if (!file.eof()) {
        error = path + " is neither a document model nor a PNG or PNM image";
        return false;
    }
    if (!ParseDocumentText(bytes, document, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace simhost
