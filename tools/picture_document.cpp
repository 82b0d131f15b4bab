/*
 * Turns a picture file into a host document held in memory. ReadPictureDocument opens the file and
 * hands a row consumer to the codec reader, which first lets it choose a row format from the
 * picture's header and then passes it the decoded rows. The consumer widens the samples to 16 bits
 * and gathers them in one interleaved buffer. Once reading has succeeded, Finish builds a document
 * around that buffer and moves it into the caller's, so a failure at an earlier step leaves the
 * caller's document as it was.
 */
#include "picture_document.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/disk_file.h"
#include "image/image_info.h"
#include "image/pixel_format.h"
#include "image/pixel_row.h"
#include "image/registry_decoding.h"
#include "platform/simhost/sim_images.h"

namespace {

// Takes the decoder's rows into a background (or, with transparency, a layer) of the host's model:
// 16-bit samples, the colour channels then the transparency, CMYK as the light left (65535 no ink).
class DocumentRows : public RowConsumer {
public:
    explicit DocumentRows(simhost::SimDocument& document) : m_document(document) {}

    bool Begin(const qm::ImageInfo& info, PixelFormat& rowFormat) override
    {
        const PixelFormat format = info.GetPixelFormat();
        // Widening to 64 bits before multiplying matters: 70000 by 70000 is 4,900,000,000, which a
        // 32-bit int cannot hold. Two negative sizes give a positive product, so the sign tests
        // are needed as well.
        if (int64_t(info.GetWidth()) * info.GetHeight() > simhost::kSimLargestImage || info.GetWidth() <= 0 ||
            info.GetHeight() <= 0) {
            m_refusal = "the picture is larger than the host keeps in memory";
            return false;
        }
        // Paletted pictures are taken as 8-bit rows whatever their channel depth says.
        const bool wide = format.GetBitsPerChannel() > 8 && !format.IsPaletted();
        const ColourModel model = format.GetColourModel(true);
        // Transparency in a CMYK picture is not requested, so such a picture always gets an opaque
        // background.
        m_alpha = format.HasAlpha() && model != ColourModelCmyk;
        m_cmyk = model == ColourModelCmyk;
        m_colours = m_cmyk ? 4 : model == ColourModelGray || model == ColourModelGrayAlpha ? 1 : 3;
        if (m_cmyk) {
            rowFormat = wide ? CmykFormat16 : CmykFormat8;
        } else if (m_colours == 1) {
            rowFormat = PixelFormat(m_alpha ? (wide ? PixelLayoutGrayAlpha16 : PixelLayoutGrayAlpha8)
                                            : (wide ? PixelLayoutGray16 : PixelLayoutGray8));
        } else {
            rowFormat = PixelFormat(m_alpha ? (wide ? PixelLayoutBGRA16 : PixelLayoutBGRA8)
                                            : (wide ? PixelLayoutRGB16 : PixelLayoutRGB8));
        }
        // A profile describes the colours the decoder delivers unless they had to be converted into
        // another colour space (Lab, or a space without a model, is delivered as RGB).
        m_keepProfile = model != ColourModelLab && model != ColourModelUnknown;
        m_wide = wide;
        m_width = info.GetWidth();
        m_height = info.GetHeight();
        double resolution = info.GetXResolutionDpi();
        // An unset, zero or negative resolution falls back to the default.
        m_resolution = IsResolutionSet(resolution) && resolution > 0 ? resolution : GetDefaultResolution();
        // A profile over the host's limit is left out without failing the read.
        if (info.GetIccSize() > 0 && info.GetIccSize() <= simhost::kSimLargestProfile)
            m_profile.assign(info.GetIccData(), info.GetIccData() + info.GetIccSize());
        // The extra sample per pixel is the transparency, stored even for opaque pictures.
        const size_t samples = size_t(m_width) * size_t(m_height) * size_t(m_colours + 1);
        m_pixels.reserve(samples);
        return true;
    }

    // The row number is ignored and samples are appended, so rows must arrive from the top down,
    // once each.
    bool Consume(int, const PixelRow& row) override
    {
        const uint8_t* bytes = row.GetData();
        const int stride = m_colours + (m_alpha ? 1 : 0);
        // Where each of the model's samples sits among the row's: the alpha layouts keep blue first.
        int order[5] = {0, 1, 2, 3, 4};
        if (m_colours == 3 && m_alpha)
            order[0] = 2, order[2] = 0;
        for (int x = 0; x < m_width; ++x) {
            for (int c = 0; c <= m_colours; ++c) {
                if (c == m_colours && !m_alpha) {
                    m_pixels.push_back(65535);
                    continue;
                }
                // For BGRA the stride is 4 and red sits at offset 2, so red of pixel 1 is sample 1
                // * 4 + 2 = 6.
                const size_t at = size_t(x) * size_t(stride) + size_t(order[c]);
                uint16_t value = 0;
                if (m_wide)
                    std::memcpy(&value, bytes + at * 2, 2);
                else
                    value = uint16_t(bytes[at] * 257);
                // CMYK rows hold ink and the model holds light, so full ink, 65535, is stored as
                // 0.
                m_pixels.push_back(m_cmyk && c < m_colours ? uint16_t(65535 - value) : value);
            }
        }
        return true;
    }

    // The model as the rows made it.
    bool Finish(const std::string& name, std::string& error)
    {
        // Works on a local document so that a parse error leaves the caller's untouched. The
        // buffers are moved out, so this can run only once per read.
        simhost::SimDocument document;
        const std::string text = "size " + std::to_string(m_width) + " " + std::to_string(m_height) + "\nmode " +
                                 (m_cmyk ? "cmyk" : m_colours == 1 ? "gray" : "rgb") + "\ndepth " +
                                 (m_wide ? "16" : "8") + "\nbackground " + (m_alpha ? "no" : "yes") + "\n";
        if (!simhost::ParseDocumentText(text, document, error))
            return false;
        document.name = name;
        document.resolution = m_resolution;
        if (m_keepProfile)
            document.iccProfile = std::move(m_profile);
        document.layers[0].pixels = std::move(m_pixels);
        // Must follow the pixel assignment, since the bounds belong to the layer's new contents.
        document.UpdateBounds(0);
        m_document = std::move(document);
        return true;
    }

    const std::string& Refusal() const { return m_refusal; }

private:
    simhost::SimDocument& m_document;
    std::string m_refusal;
    int m_width = 0, m_height = 0;
    int m_colours = 3;
    bool m_alpha = false, m_cmyk = false, m_wide = false, m_keepProfile = false;
    double m_resolution = 0;
    std::vector<uint8_t> m_profile;
    std::vector<uint16_t> m_pixels;
};

}  // namespace

bool ReadPictureDocument(const std::string& path, simhost::SimDocument& document, std::string& error)
{
    DiskFileReader input(path);
    // The comma operator sets the message and then returns false.
    if (!input.Get())
        return error = "cannot open " + path, false;
    DocumentRows rows(document);
    int failedRow = -1;
    switch (ReadFileRows(input.Get(), rows, nullptr, &failedRow)) {
    case RowReadResult::kDone:
        break;
    case RowReadResult::kNoCodec:
        return error = path + " is not a picture in a format the program reads", false;
    case RowReadResult::kNotStarted:
        return error = path + ": the picture cannot be read", false;
    case RowReadResult::kRowFailed:
        // The row index counts from zero, so index 0 is reported as row 1.
        return error = path + ": the picture is damaged at row " + std::to_string(failedRow + 1), false;
    case RowReadResult::kStopped:
        // Only Begin stops the reading, and it sets the refusal text before it does.
        return error = path + ": " + rows.Refusal(), false;
    }
    // The document is named after the last path component: "a/b/cat.png" gives "cat.png", and a
    // path without a slash is used whole.
    const size_t slash = path.find_last_of('/');
    return rows.Finish(slash == std::string::npos ? path : path.substr(slash + 1), error);
}
