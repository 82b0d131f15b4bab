#include "image/codecs/gif_file_check.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_messages.h"

namespace {

const char kEmptyFrame[] = "GIF frame has no pixels (width or height 0)";
const char kFrameOutsideScreen[] = "GIF frame is larger than its logical screen";
const char kBadCodeSize[] = "GIF image data has an invalid LZW code size (allowed: 1 to 11)";
const char kBadCode[] = "GIF image data is damaged (LZW code outside the code table)";
const char kFullTable[] = "GIF image data goes on after a full LZW code table without a clear code";
const char kFrameTooLarge[] = "GIF frame is far larger than its image data can fill";

// Frames up to this many pixels are accepted whatever their data; larger ones must be filled to at least
// one part in kFillRatio by their own LZW data, which a frame cut short in a damaged file still is while
// a forged header is not.
constexpr uint64_t kFreeFramePixels = uint64_t(1) << 24;
constexpr uint64_t kFillRatio = 64;
// What the decoder keeps per frame besides its pixels: the colour table and its bookkeeping.
constexpr uint64_t kFrameOverhead = 768 + 256;
// The decoder's LZW string stack.
constexpr uint32_t kStackSize = 4096 + 1;

// Reads the file the way the toolkit's decoder reads it through qmInputStreamIxaFile: a read delivers
// all or nothing, a failed read leaves the position at the end of the file and every later read fails
// until the next seek; a seek never fails and is not clamped. Puts the file's position back when done.
class DecoderView {
public:
    explicit DecoderView(IxaFile* file)
        : m_file(file), m_start(file->Tell()), m_end(file->Length()), m_position(m_start)
    {
    }
    ~DecoderView() { m_file->Seek(m_start, IxaFile::kSeekStart); }
    DecoderView(const DecoderView&) = delete;
    DecoderView& operator=(const DecoderView&) = delete;

    bool Read(uint8_t* out, uint32_t count)
    {
        if (m_failed)
            return false;
        if (m_position < 0 || m_position > m_end || int64_t(count) > m_end - m_position) {
            m_position = std::max(m_position, m_end);
            m_failed = true;
            return false;
        }
        if (!Fetch(out, count)) {
            m_ioError = true;
            m_failed = true;
            return false;
        }
        m_position += count;
        return true;
    }
    // A byte, or -1 after a failed read.
    int GetC()
    {
        uint8_t c = 0;
        return Read(&c, 1) ? c : -1;
    }
    void Skip(int64_t count)
    {
        m_position += count;
        m_failed = false;
    }
    // The decoder's Eof(): true after a failed read, until the next seek.
    bool Eof() const { return m_failed; }
    bool HadIoError() const { return m_ioError; }

private:
    bool Fetch(uint8_t* out, uint32_t count)
    {
        if (m_position >= m_windowStart && m_position + count <= m_windowStart + m_windowFill) {
            std::memcpy(out, m_window + (m_position - m_windowStart), count);
            return true;
        }
        const int64_t want = std::min<int64_t>(sizeof m_window, m_end - m_position);
        if (want < count || !m_file->SeekChecked(m_position, IxaFile::kSeekStart))
            return false;
        const uint32_t got = m_file->Read(m_window, uint32_t(want));
        m_windowStart = m_position;
        m_windowFill = got;
        if (got < count)
            return false;
        std::memcpy(out, m_window, count);
        return true;
    }

    IxaFile* m_file;
    int64_t m_start;
    int64_t m_end;
    int64_t m_position;
    bool m_failed = false;
    bool m_ioError = false;
    uint8_t m_window[65536];
    int64_t m_windowStart = 0;
    uint32_t m_windowFill = 0;
};

// One frame's LZW data, decoded as the toolkit's decoder does it but only counting the pixels it writes
// and checking each code before the decoder would trust it: that decoder follows codes into table
// entries never filled (reading and writing beyond its tables) and gives up, leaking the frame, when the
// table is full and no clear code follows.
class LzwWalk {
public:
    LzwWalk(DecoderView& view, int rootBits) : m_view(view), m_rootBits(rootBits) {}

    // On success `written` is the number of pixels the decoder writes, at most `framePixels`.
    const char* Run(uint64_t framePixels, uint64_t& written)
    {
        const int clear = 1 << m_rootBits;
        const int end = clear + 1;
        int codeBits = m_rootBits + 1;
        int next = clear + 2;
        int largest = (1 << codeBits) - 1;
        int last = -1;
        written = 0;
        for (;;) {
            const int code = GetCode(codeBits, end);
            if (m_cut)
                return m_view.HadIoError() ? kFileReadError : kFileTruncated;
            if (code == end)
                return nullptr;
            if (code == clear) {
                codeBits = m_rootBits + 1;
                next = clear + 2;
                largest = (1 << codeBits) - 1;
                last = -1;
                continue;
            }
            uint32_t length;
            if (code >= next) {
                // Only the entry about to be made may be named, and only after a first string.
                if (last < 0 || code > next)
                    return kBadCode;
                length = LengthOf(last, clear) + 1;
            } else {
                length = LengthOf(code, clear);
            }
            if (length > kStackSize)
                return kBadCode;
            if (last >= 0) {
                if (next > largest)
                    return kFullTable;
                m_lengths[next] = uint16_t(LengthOf(last, clear) + 1);
                ++next;
                if (next > largest && codeBits < 12) {
                    ++codeBits;
                    largest = (1 << codeBits) - 1;
                }
            }
            written += length;
            if (written >= framePixels) {
                written = framePixels;
                return nullptr;
            }
            last = code;
        }
    }

private:
    uint32_t LengthOf(int code, int clear) const { return code < clear ? 1 : m_lengths[code]; }

    // The decoder's bit reader, sub-block by sub-block; a zero-length or missing sub-block ends the data.
    int GetCode(int bits, int end)
    {
        unsigned mask = (1u << bits) - 1;
        unsigned code = (m_lastByte >> (8 - m_restBits)) & mask;
        while (bits > m_restBits) {
            if (m_restBytes == 0) {
                const int count = m_view.GetC();
                // The decoder takes the count it failed to read (-1) as 2^32 - 1 bytes and clears that
                // many in its 256-byte buffer: data cut between two sub-blocks never reaches it.
                if (m_view.Eof()) {
                    m_cut = true;
                    return end;
                }
                if (count == 0)
                    return end;
                m_restBytes = unsigned(count);
                if (!m_view.Read(m_buffer, m_restBytes))
                    return end;
                m_next = 0;
            }
            m_lastByte = m_buffer[m_next++];
            mask = (1u << (bits - m_restBits)) - 1;
            code += (m_lastByte & mask) << m_restBits;
            --m_restBytes;
            m_restBits += 8;
        }
        m_restBits -= bits;
        return int(code);
    }

    DecoderView& m_view;
    const int m_rootBits;
    int m_restBits = 0;
    unsigned m_restBytes = 0;
    unsigned m_lastByte = 0;
    uint8_t m_buffer[256] = {};
    unsigned m_next = 0;
    uint16_t m_lengths[4096] = {};
    bool m_cut = false;  // the data ended where the decoder reads the size of a sub-block
};

int Word(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

}  // namespace

int64_t GifRowWriteOrder(int32_t y, int32_t height, bool interlaced)
{
    if (!interlaced || y < 0 || y >= height)
        return y;
    const int64_t pass1 = (int64_t(height) + 7) / 8;  // rows 0, 8, 16 ...
    const int64_t pass2 = (int64_t(height) + 3) / 8;  // rows 4, 12 ...
    const int64_t pass3 = (int64_t(height) + 1) / 4;  // rows 2, 6, 10 ...
    if (y % 8 == 0)
        return y / 8;
    if (y % 8 == 4)
        return pass1 + y / 8;
    if (y % 4 == 2)
        return pass1 + pass2 + y / 4;
    return pass1 + pass2 + pass3 + y / 2;
}

const char* CheckGifFile(IxaFile* file, GifFileCheck& check)
{
    check = GifFileCheck();
    if (!file)
        return kFileReadError;
    DecoderView view(file);
    uint8_t header[16];
    uint8_t colours[768];

    // Where the decoder fails by itself before anything is allocated (no signature, a file cut before
    // its first frame) it is left to do so: nothing can follow the end of the file.
    if (!view.Read(header, 6) || std::memcmp(header, "GIF", 3) != 0)
        return view.HadIoError() ? kFileReadError : nullptr;
    const bool animated = std::memcmp(header + 3, "89a", 3) >= 0;
    if (!view.Read(header, 7))
        return view.HadIoError() ? kFileReadError : nullptr;
    int screenWidth = Word(header);
    int screenHeight = Word(header + 2);
    if ((header[4] & 0x80) && !view.Read(colours, 3u * (2u << (header[4] & 7))))
        return view.HadIoError() ? kFileReadError : nullptr;

    int frames = 0;
    uint64_t heldBytes = 0;
    bool done = false;
    while (!done) {
        const int type = view.GetC();
        if (view.Eof())
            break;
        if (type == ';') {
            done = true;
        } else if (type == '!') {
            const int label = view.GetC();
            if (label == 0xF9) {
                // The decoder takes the graphic control block as 6 bytes, whatever its size byte says.
                if (!view.Read(header, 6))
                    break;
            } else if (label == 0xFE) {
                int length = view.GetC();
                while (length != 0) {
                    if (view.Eof() || !view.Read(colours, uint32_t(length))) {
                        done = true;
                        break;
                    }
                    length = view.GetC();
                }
            } else {
                int length;
                while ((length = view.GetC()) != 0) {
                    if (view.Eof()) {
                        done = true;
                        break;
                    }
                    view.Skip(length);
                }
            }
        } else if (type == ',') {
            if (!view.Read(header, 9))
                break;
            const int width = Word(header + 4);
            const int height = Word(header + 6);
            if (width == 0 || height == 0)
                return kEmptyFrame;
            if (animated) {
                if (frames == 0) {
                    screenWidth = std::max(screenWidth, width);
                    screenHeight = std::max(screenHeight, height);
                } else if (width > screenWidth || height > screenHeight) {
                    return kFrameOutsideScreen;
                }
            }
            if ((header[8] & 0x80) && !view.Read(colours, 3u * (2u << (header[8] & 7))))
                return view.HadIoError() ? kFileReadError : kFileTruncated;
            const int rootBits = view.GetC();
            if (view.Eof())
                return view.HadIoError() ? kFileReadError : kFileTruncated;
            if (rootBits < 1 || rootBits > 11)
                return kBadCodeSize;
            const uint64_t pixels = uint64_t(width) * uint64_t(height);
            uint64_t written = 0;
            LzwWalk walk(view, rootBits);
            if (const char* problem = walk.Run(pixels, written))
                return problem;
            if (view.HadIoError())
                return kFileReadError;
            if (pixels > kFreeFramePixels && pixels / kFillRatio > written)
                return kFrameTooLarge;
            heldBytes += pixels + kFrameOverhead;
            // All frames are kept at once; leave the rest of the memory to the image they become.
            if (!MemoryCanHold(CheckedProduct(int64_t(heldBytes), 2)))
                return kNotEnoughMemory;
            if (frames == 0) {
                check.width = width;
                check.height = height;
                check.interlaced = (header[8] & 0x40) != 0;
                check.decodedPixels = written;
            }
            ++frames;
            if (!animated)
                done = true;
        }
    }
    if (view.HadIoError())
        return kFileReadError;
    return nullptr;
}
