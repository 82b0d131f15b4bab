/*
 * Turns Netpbm bytes into an Image and back. Parse walks the header with a Cursor, in one way for
 * P5 and P6 and in another for P7, and both ways meet in CheckedSize, which must accept the
 * dimensions before any sample is copied. Read only loads a file and hands it to Parse; Write
 * stores what Format returns. Samples pass through unchanged in both directions, and only
 * Image::Sample puts two-byte values together.
 */
#include "support/pam_image.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pam {

namespace {

// A reading position in a text it only refers to, so the string must outlive the cursor. Word()
// and Number() serve the free-form P5/P6 header, Line() the line-based P7 header.
struct Cursor {
    const std::string& text;
    size_t position = 0;

    bool AtEnd() const { return position >= text.size(); }

    void SkipBlanksAndComments()
    {
        while (!AtEnd()) {
            const char c = text[position];
            if (c == '#') {
                while (!AtEnd() && text[position] != '\n')
                    ++position;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++position;
            } else {
                break;
            }
        }
    }

    // Stops on the blank after the word without consuming it; Parse relies on that to find the
    // start of the samples after maxval.
    std::string Word()
    {
        SkipBlanksAndComments();
        const size_t start = position;
        while (!AtEnd() && !std::strchr(" \t\r\n", text[position]))
            ++position;
        return text.substr(start, position - start);
    }

    // The whole word must be a number that fits: "12x", an empty word and an overflowing value all
    // fail. A minus sign is accepted here, and CheckedSize refuses the negative value later.
    bool Number(int64_t& value)
    {
        const std::string word = Word();
        const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
        return !word.empty() && result.ec == std::errc() && result.ptr == word.data() + word.size();
    }

    // The rest of the current line, without its end.
    std::string Line()
    {
        while (!AtEnd() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
        const size_t start = position;
        while (!AtEnd() && text[position] != '\n')
            ++position;
        std::string line = text.substr(start, position - start);
        // Steps over the newline, so that after the ENDHDR line the position is on the first
        // sample byte.
        if (!AtEnd())
            ++position;
        // Dropping the carriage return lets headers with CRLF line ends match the same keys.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
            line.pop_back();
        return line;
    }
};

// Sets bytes only on success. The range checks come first because the arithmetic below depends on
// them: they keep row above zero for the division and small enough not to overflow.
bool CheckedSize(int64_t width, int64_t height, int64_t depth, int64_t maxval, size_t available, size_t& bytes,
                 std::string& error)
{
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        error = "bad image size";
        return false;
    }
    if (depth < 1 || depth > 4) {
        error = "unsupported depth";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        error = "bad maxval";
        return false;
    }
    // Compare in 64 bits against what the file holds before allocating anything.
    const uint64_t sample = maxval > 255 ? 2 : 1;
    const uint64_t row = uint64_t(width) * uint64_t(depth) * sample;
    // Dividing avoids a product that could overflow. With width 100, depth 3 and maxval 255 a row
    // is 300 bytes; 1000 available bytes hold 1000 / 300 = 3 rows, so height 3 passes and height 4
    // is refused. Bytes left over after the last row are accepted.
    if (row > available || uint64_t(height) > available / row) {
        error = "file truncated";
        return false;
    }
    bytes = size_t(row * uint64_t(height));
    return true;
}

}  // namespace

// Does no range check; x, y and c must lie inside the image. For width 4 and depth 3, sample 1 of
// pixel (1, 2) has index (2 * 4 + 1) * 3 + 1 = 28, which with two-byte samples means bytes 56 and
// 57, high byte first.
uint32_t Image::Sample(int x, int y, int c) const
{
    const size_t index = (size_t(y) * size_t(width) + size_t(x)) * size_t(depth) + size_t(c);
    if (BytesPerSample() == 1)
        return samples[index];
    return uint32_t(samples[2 * index]) << 8 | samples[2 * index + 1];
}

int DepthOfTupleType(const std::string& tupleType)
{
    if (tupleType == "GRAYSCALE")
        return 1;
    if (tupleType == "GRAYSCALE_ALPHA")
        return 2;
    if (tupleType == "RGB")
        return 3;
    if (tupleType == "RGB_ALPHA")
        return 4;
    return 0;
}

bool Parse(const std::string& bytes, Image& image, std::string& error)
{
    // Cleared first and filled only after every check, so a failed parse leaves an empty image and
    // never a partial one.
    image = Image();
    Cursor cursor{bytes};
    const std::string magic = bytes.substr(0, 2);
    cursor.position = 2;
    int64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;

    if (magic == "P5" || magic == "P6") {
        if (!cursor.Number(width) || !cursor.Number(height) || !cursor.Number(maxval)) {
            error = "bad PGM/PPM header";
            return false;
        }
        // Exactly one white-space byte separates the header from the samples.
        if (cursor.AtEnd()) {
            error = "file truncated";
            return false;
        }
        // Not a loop over blanks: a first sample of value 10 or 32 looks like white space and
        // would be lost.
        ++cursor.position;
        depth = magic == "P5" ? 1 : 3;
        tupleType = magic == "P5" ? "GRAYSCALE" : "RGB";
    } else if (magic == "P7") {
        cursor.Line();
        for (;;) {
            if (cursor.AtEnd()) {
                error = "PAM header without ENDHDR";
                return false;
            }
            const std::string line = cursor.Line();
            if (line.empty() || line[0] == '#')
                continue;
            const size_t space = line.find_first_of(" \t");
            // For a line without a blank, space is npos and the key becomes the whole line, as
            // with ENDHDR.
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
            int64_t number = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
            const bool isNumber = !value.empty() && parsed.ec == std::errc() && parsed.ptr == value.data() + value.size();
            if (key == "ENDHDR")
                break;
            if (key == "TUPLTYPE") {
                // Header lines may come in any order, and a repeated key overwrites the earlier
                // value.
                tupleType = value;
            } else if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
                if (!isNumber) {
                    error = "bad PAM header value for " + key;
                    return false;
                }
                (key == "WIDTH" ? width : key == "HEIGHT" ? height : key == "DEPTH" ? depth : maxval) = number;
            } else {
                error = "unknown PAM header line: " + key;
                return false;
            }
        }
        // An unknown or absent tuple type counts as depth 0 and so fails against any real depth.
        // If DEPTH is absent too, 0 equals 0 here and CheckedSize refuses the image.
        if (DepthOfTupleType(tupleType) != depth) {
            error = "unsupported tuple type '" + tupleType + "' for depth " + std::to_string(depth);
            return false;
        }
    } else {
        error = "not a PAM, PGM or PPM file";
        return false;
    }

    size_t count = 0;
    // The min keeps the unsigned subtraction from wrapping should the position lie past the end.
    if (!CheckedSize(width, height, depth, maxval, bytes.size() - std::min(bytes.size(), cursor.position), count,
                     error))
        return false;
    image.width = int(width);
    image.height = int(height);
    image.depth = int(depth);
    image.maxval = int(maxval);
    image.tupleType = tupleType;
    image.samples.assign(bytes.begin() + std::ptrdiff_t(cursor.position),
                         bytes.begin() + std::ptrdiff_t(cursor.position + count));
    return true;
}

bool Read(const std::string& path, Image& image, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    // An empty file gives an empty string, which Parse rejects for its missing magic.
    content << in.rdbuf();
    return Parse(content.str(), image, error);
}

std::string Format(const Image& image)
{
    std::string text = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
                       "\nDEPTH " + std::to_string(image.depth) + "\nMAXVAL " + std::to_string(image.maxval) +
                       "\nTUPLTYPE " + image.tupleType + "\nENDHDR\n";
    text.append(reinterpret_cast<const char*>(image.samples.data()), image.samples.size());
    return text;
}

// Every depth other than 1 gets the P6 header, so the caller must pass depth 1 or 3 only. The
// tuple type is not written.
std::string FormatPnm(const Image& image)
{
    std::string text = std::string(image.depth == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n" + std::to_string(image.maxval) + "\n";
    text.append(reinterpret_cast<const char*>(image.samples.data()), image.samples.size());
    return text;
}

bool Write(const std::string& path, const Image& image, std::string& error)
{
    // Being in the target's directory keeps both names on one file system, which rename needs.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const std::string text = Format(image);
        out.write(text.data(), std::streamsize(text.size()));
        // Closed before the check because buffered bytes may reach the disk only now, so a full
        // disk can first show here.
        out.close();
        if (!out) {
            error = std::string("cannot write: ") + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace the target: ") + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace pam
