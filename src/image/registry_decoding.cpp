/*
 * Pushes a file's rows one at a time from a decoder into the consumer, reusing one row buffer, so
 * a consumer that needs a row later must copy its pixels. Begin runs between StartDecoding and the
 * buffer's construction because its format choice fixes the buffer's layout. The first result
 * other than kDone ends the loop.
 */
#include "image/registry_decoding.h"

#include "image/codec.h"
#include "image/codec_registry.h"

RowReadResult ReadFileRows(IxaFile* file, RowConsumer& consumer, const FormatCodec* only, int* failedRow)
{
    // Set before the early returns, so they too report -1.
    if (failedRow)
        *failedRow = -1;
    if (!file)
        return RowReadResult::kNoCodec;
    const FormatCodec* codec = FindCodecForFile(file);
    if (!codec || (only && codec != only))
        return RowReadResult::kNoCodec;
    FormatDecoder* decoder = codec->OpenDecoder(file);
    if (!decoder)
        return RowReadResult::kNoCodec;
    if (!decoder->StartDecoding()) {
        delete decoder;
        return RowReadResult::kNotStarted;
    }

    const qm::ImageInfo& info = *decoder->GetImageInfo();
    PixelFormat format = info.GetPixelFormat();
    RowReadResult result = RowReadResult::kDone;
    if (!consumer.Begin(info, format)) {
        result = RowReadResult::kStopped;
    } else {
        const int height = info.GetHeight();
        // Rows in the decoder's own paletted format carry its colour table.
        PixelRow row(info.GetWidth(), format, nullptr,
                     format.IsSameAs(info.GetPixelFormat()) ? info.GetPalette() : nullptr);
        if (!row.GetData())
            result = RowReadResult::kNotStarted;
        // A height of 0 gives kDone without any Consume call.
        for (int y = 0; result == RowReadResult::kDone && y < height; ++y) {
            if (!decoder->ReadLine(row))
                result = RowReadResult::kRowFailed;
            else if (!consumer.Consume(y, row))
                result = RowReadResult::kStopped;
            // If Consume refuses row 3, rows 0 to 2 were accepted and failedRow gets 3.
            if (result != RowReadResult::kDone && failedRow)
                *failedRow = y;
        }
    }
    DeleteDecoder(&decoder);
    return result;
}
