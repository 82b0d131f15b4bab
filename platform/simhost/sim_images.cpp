/*
 * Reads PNG and striped TIFF files into rows of 16-bit samples and writes such samples back at a
 * chosen depth. ReadImageRows picks the reader from the file's leading bytes; the reader validates
 * the header, offers the shape to the accept callback and, once that agrees, hands rows to the row
 * callback from top to bottom. Both writers take a complete image and narrow or convert one line
 * at a time. In memory a sample runs from 0 to 65535 whatever the file holds, with Lab's a and b
 * offset instead of signed. Failures return false with a message naming the path.
 */
#include "platform/simhost/sim_images.h"

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace simhost {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The limit counts pixels, not bytes. The product is taken in 64 bits: 70000 by 70000 gives
// 4,900,000,000, which would wrap in 32 bits and could pass as a small image.
bool SizeAllowed(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) <= kSimLargestImage;
}

// libpng reports through longjmp; the structs are freed by whichever owner holds them.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Declared after the FilePtr in WritePngFile, so it is destroyed first, while the stream libpng
// was given is still open.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Warnings are dropped and decoding goes on; errors alone end a read or write.
void PngWarning(png_structp, png_const_charp) {}
// The file's fault is reported as our message; libpng's own words would only go to standard error.
[[noreturn]] void PngError(png_structp png, png_const_charp)
{
    // libpng requires its error function not to return. The jump lands at the setjmp in ReadPng or
    // WritePngFile, which then returns false.
    png_longjmp(png, 1);
}

// The whole image is decoded before accept is asked, so a damaged PNG fails without the sink
// having seen a row, and the sink gets either every row or none.
bool ReadPng(FILE* file, const std::string& path, const SimShapeCheck& accept, const SimRowSink& row,
             std::string& error)
{
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!reader.png || !(reader.info = png_create_info_struct(reader.png)))
        return error = "out of memory reading " + path, false;
    // Both vectors are declared ahead of setjmp, so a jump back skips no destructor and their
    // memory is released by the normal return.
    std::vector<png_bytep> rows;
    std::vector<uint16_t> samples;
    // The jump buffer lives inside the png struct, so this has to follow its creation, and it has
    // to precede the first read call that can fail.
    if (setjmp(png_jmpbuf(reader.png)))
        return error = path + " is not a readable PNG", false;
    png_init_io(reader.png, file);
    png_read_info(reader.png, reader.info);
    const uint32_t width = png_get_image_width(reader.png, reader.info);
    const uint32_t height = png_get_image_height(reader.png, reader.info);
    // Checked before any buffer is sized from the header's numbers.
    if (!SizeAllowed(width, height))
        return error = path + ": the image is empty or too large", false;
    // The transformations from here on must be requested before png_read_update_info, which fixes
    // the row layout they produce.
    const int type = png_get_color_type(reader.png, reader.info);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(reader.png);
    if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(reader.png);
    // Spreads low-depth gray over the full range instead of just padding it: a 2-bit 1 becomes 85
    // here, and 21845 once expanded to 16 bits.
    if (png_get_bit_depth(reader.png, reader.info) < 8)
        png_set_expand_gray_1_2_4_to_8(reader.png);
    // Samples come as 16 bits in machine order whatever the file holds.
    png_set_expand_16(reader.png);
    // PNG stores the high byte of a 16-bit sample first.
    png_set_swap(reader.png);
    png_read_update_info(reader.png, reader.info);
    // Asked after the update, so it counts what the transformations deliver: a palette image gives
    // 3, or 4 if it has transparency, not the 1 stored in the file.
    const int channels = png_get_channels(reader.png, reader.info);
    if (channels < 1 || channels > 4)
        return error = path + ": unexpected channel count", false;
    samples.resize(size_t(width) * height * size_t(channels));
    rows.resize(height);
    // The row pointers aim into samples, which must not be resized until the rows have been handed
    // over.
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(samples.data() + size_t(y) * width * size_t(channels));
    png_read_image(reader.png, rows.data());
    SimImage shape;
    shape.width = int32_t(width), shape.height = int32_t(height), shape.channels = channels;
    if (!accept(shape, error))
        return false;
    for (uint32_t y = 0; y < height; ++y)
        row(int32_t(y), samples.data() + size_t(y) * width * size_t(channels));
    return true;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// A float sample as the model keeps it, rounded as the host's own float rows are read back.
bool ModelFromFloatSample(float f, uint16_t& value)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(f >= 0.0f && f <= 1.0f))
        return false;
    // Adding 0.5 before truncating rounds to nearest: 0.5 gives 32767.5, then 32768, and 1.0 gives
    // 65535.
    value = uint16_t(uint32_t(double(f * 65535.0f) + 0.5));
    return true;
}

// Rows reach the sink as they are decoded, so a failure partway returns false after earlier rows
// were delivered; the caller has to discard them.
bool ReadTiff(const std::string& path, const SimShapeCheck& accept, const SimRowSink& row, std::string& error)
{
    // These handlers are process-wide in libtiff and are not restored afterwards.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff)
        return error = path + " is not a readable TIFF", false;
    uint32_t width = 0, height = 0;
    // The initial values matter for tags read with plain TIFFGetField: a file without a
    // photometric tag keeps min-is-black and is treated as gray, and missing dimensions stay 0 and
    // are refused.
    uint16_t bits = 0, channels = 0, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t inkSet = INKSET_CMYK, sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (!SizeAllowed(width, height))
        return error = path + ": the image is empty or too large", false;
    const bool cmyk = photometric == PHOTOMETRIC_SEPARATED;
    // Palette indexes or YCbCr samples read as gray or RGB would be wrong pixels, not an error.
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK && channels <= 2;
    const bool rgb = photometric == PHOTOMETRIC_RGB && (channels == 3 || channels == 4);
    const bool lab = photometric == PHOTOMETRIC_CIELAB && (channels == 3 || channels == 4);
    if (!cmyk && !gray && !rgb && !lab)
        return error = path + ": only gray, RGB, CMYK and CIELab TIFFs are read", false;
    // Inks other than the four process colours have no place in a CMYK document.
    if (cmyk && (inkSet != INKSET_CMYK || channels < 4 || channels > 5))
        return error = path + ": only CMYK separations, with or without alpha, are read", false;
    // Floats hold light: the host keeps 32-bit documents in gray or RGB only.
    const bool floats = sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 32 && (gray || rgb);
    // Samples marked as untyped are taken as unsigned integers; signed ones are refused.
    const bool integers = (sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID) &&
                          (bits == 8 || bits == 16);
    if ((!floats && !integers) || channels < 1 || channels > (cmyk ? 5 : 4) || planar != PLANARCONFIG_CONTIG ||
        TIFFIsTiled(tiff.get()))
        return error = path + ": only striped TIFFs of 8- or 16-bit integers or 32-bit floats (gray or RGB), of 1 "
                              "to 4 samples (5 for CMYK), are read",
               false;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
    // The loops below read width times channels samples from each line, so a shorter scanline
    // would send them past the buffer. For 100 RGB pixels at 16 bits it must hold at least 600
    // bytes.
    if (lineBytes < tmsize_t(width) * channels * (bits / 8))
        return error = path + ": inconsistent line size", false;
    SimImage shape;
    shape.width = int32_t(width), shape.height = int32_t(height), shape.channels = channels;
    shape.cmyk = cmyk;
    shape.lab = lab;
    if (!accept(shape, error))
        return false;
    // One line of the file and the same line at 16 bits, reused from row to row: only the caller's
    // copy of the image is ever whole.
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    const size_t count = size_t(width) * channels;
    std::vector<uint16_t> wide(count);
    // Lines are read in ascending order, which compressed strips need because they decode
    // sequentially.
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0)
            return error = path + ": line " + std::to_string(y) + " cannot be read", false;
        if (floats) {
            for (size_t i = 0; i < count; ++i) {
                // libtiff hands samples over in machine order.
                float f;
                std::memcpy(&f, line.data() + i * 4, 4);
                if (!ModelFromFloatSample(f, wide[i]))
                    return error = path + ": line " + std::to_string(y) +
                                   " holds a sample outside 0 to 1, which the host's model cannot keep",
                           false;
            }
        } else if (bits == 8) {
            // 257 maps 0 to 255 exactly onto 0 to 65535 by repeating the byte in both halves: 200
            // becomes 51400, and the writers' rounding brings it back to 200.
            for (size_t i = 0; i < count; ++i)
                wide[i] = uint16_t(line[i] * 257);
        } else {
            std::memcpy(wide.data(), line.data(), count * 2);
        }
        if (lab) {
            // a and b are stored signed; the host keeps them offset by half their range.
            const uint16_t flip = bits == 8 ? 0x8080 : 0x8000;
            // Stepping by whole pixels leaves L and any alpha sample untouched.
            for (size_t i = 0; i < count; i += channels) {
                wide[i + 1] ^= flip;
                wide[i + 2] ^= flip;
            }
        }
        // The next line overwrites this buffer, so the sink must copy what it wants to keep before
        // returning.
        row(int32_t(y), wide.data());
    }
    return true;
}

}  // namespace

bool ReadImageRows(const std::string& path, const SimShapeCheck& accept, const SimRowSink& row, std::string& error)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return error = "cannot open " + path, false;
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof(magic), file.get());
    // All eight signature bytes must have been read. The rewind lets libpng check the signature
    // itself, since it is not told that any bytes were consumed.
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) {
        std::rewind(file.get());
        return ReadPng(file.get(), path, accept, row, error);
    }
    // Accepts either byte order with the number 42; BigTIFF, which carries 43, ends up as neither
    // format.
    const bool tiff = got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                                   (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42));
    if (tiff) {
        // libtiff opens the path by itself, so this handle is closed first.
        file.reset();
        return ReadTiff(path, accept, row, error);
    }
    return error = path + " is neither a PNG nor a TIFF", false;
}

bool WritePngFile(const std::string& path, const SimImage& image, int depth, std::string& error)
{
    // Indexed by channel count; entry 0 is a filler, as the check below refuses fewer than one
    // channel.
    static const int kTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
    // The sample count must match the shape exactly because the row pointers below are computed
    // from it. Checking before the open also leaves an existing file intact when the image is
    // refused.
    if (image.cmyk || image.channels < 1 || image.channels > 4 || image.width <= 0 || image.height <= 0 ||
        image.samples.size() != size_t(image.width) * image.height * image.channels || (depth != 8 && depth != 16))
        return error = "nothing to write to " + path, false;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return error = "cannot write " + path, false;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!writer.png || !(writer.info = png_create_info_struct(writer.png)))
        return error = "out of memory writing " + path, false;
    const size_t lineSamples = size_t(image.width) * image.channels;
    std::vector<uint8_t> line(lineSamples * size_t(depth / 8));
    if (setjmp(png_jmpbuf(writer.png)))
        return error = "cannot write " + path, false;
    png_init_io(writer.png, file.get());
    png_set_IHDR(writer.png, writer.info, uint32_t(image.width), uint32_t(image.height), depth,
                 kTypes[image.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* in = image.samples.data() + size_t(y) * lineSamples;
        for (size_t i = 0; i < lineSamples; ++i) {
            if (depth == 8) {
                // Rounds to the nearest byte: 128 gives 0, 129 gives 1, and 65535 gives 255
                // without overflowing, as the sum is an int.
                line[i] = uint8_t((in[i] + 128) / 257);
            } else {
                // Bytes are laid out high first, as PNG wants them, so no swap is requested from
                // libpng and the machine's order does not matter.
                line[2 * i] = uint8_t(in[i] >> 8);
                line[2 * i + 1] = uint8_t(in[i] & 0xFF);
            }
        }
        png_write_row(writer.png, line.data());
    }
    png_write_end(writer.png, writer.info);
    // Buffered data may meet a full disk only now, and the closer discards the result of fclose,
    // so this is where such an error is caught.
    if (std::fflush(file.get()) != 0)
        return error = "cannot write " + path, false;
    return true;
}

bool WriteTiffFile(const std::string& path, const SimImage& image, int depth, std::string& error)
{
    // Channels beyond this number are alpha. Gray with alpha has 2 channels and 1 colour, CMYK
    // with alpha 5 and 4; the shapes accepted below leave at most one extra.
    const int32_t colours = image.cmyk ? 4 : image.channels >= 3 ? 3 : 1;
    const bool shapeKnown = image.cmyk  ? image.channels == 4 || image.channels == 5
                            : image.lab ? image.channels == 3 || image.channels == 4
                                        : image.channels >= 1 && image.channels <= 4;
    // Floats only for light, as the host keeps it.
    const bool depthKnown = depth == 8 || depth == 16 || (depth == 32 && !image.cmyk && !image.lab);
    if (!shapeKnown || image.width <= 0 || image.height <= 0 ||
        image.samples.size() != size_t(image.width) * image.height * image.channels || !depthKnown)
        return error = "nothing to write to " + path, false;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        return error = "cannot write " + path, false;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Follows the size, depth and channel tags because libtiff derives the default strip height
    // from the bytes in a scanline.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // Integer depths leave the tag out, and its default is unsigned integer.
    if (depth == 32)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    if (image.cmyk) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    } else if (image.lab) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colours == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
    if (image.channels > colours) {
        // Declares the extra channel as plain alpha, meaning that the colours are not
        // premultiplied by it.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    const size_t lineSamples = size_t(image.width) * image.channels;
    std::vector<uint8_t> line(lineSamples * size_t(depth / 8));
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* in = image.samples.data() + size_t(y) * lineSamples;
        for (size_t i = 0; i < lineSamples; ++i) {
            // Back to signed a and b, as a CIELab TIFF stores them.
            const size_t k = i % size_t(image.channels);
            const bool chroma = image.lab && (k == 1 || k == 2);
            if (depth == 32) {
                // libtiff takes samples in machine order.
                const float f = float(in[i]) / 65535.0f;
                std::memcpy(line.data() + i * 4, &f, 4);
            } else if (depth == 8) {
                // Rounding comes before the sign flip, so it works on the offset value: 0x7F7F
                // rounds to 0x7F and is stored as 0xFF, which is -1.
                line[i] = uint8_t(((in[i] + 128) / 257) ^ (chroma ? 0x80 : 0));
            } else {
                const uint16_t v = uint16_t(in[i] ^ (chroma ? 0x8000 : 0));
                std::memcpy(line.data() + i * 2, &v, 2);
            }
        }
        if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0)
            return error = "cannot write " + path, false;
    }
    // TIFFClose returns nothing, so pending data is flushed here, where a failure can still be
    // reported.
    if (!TIFFFlush(t))
        return error = "cannot write " + path, false;
    return true;
}

}  // namespace simhost
