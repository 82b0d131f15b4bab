/*
 * Keeps the ordered list of codecs and answers questions by walking it from the front, so
 * registration order decides which codec wins an extension two of them list and which one claims a
 * file first. Lookup by content attaches a short-lived decoder of each file format to the file and
 * probes with it. The one-call helpers build on these lookups and delete the decoders and encoders
 * they use themselves. Pointers to codecs stay valid only until UnregisterCodecs.
 */
#include "image/codec_registry.h"

#include <initializer_list>

#include "foundation/byte_streams.h"
#include "foundation/text_list.h"
#include "foundation/translation_hook.h"
#include "image/codecs/bmp_codec.h"
#include "image/codecs/gif_codec.h"
#include "image/codecs/jpeg_codec.h"
#include "image/codecs/png_codec.h"
#include "image/codecs/psd_codec.h"
#include "image/codecs/raw_codec.h"
#include "image/codecs/tga_codec.h"
#include "image/codecs/tif_codec.h"

DynList<FormatCodec> CodecRegistry;

namespace {

// The file formats in the order files are probed by content: camera raw first (its containers look
// like TIFF), then TIFF, PNG, JPEG, PSD, BMP, TGA and GIF. Each codec adds its factory here.
const std::initializer_list<CodecFactory> kFileCodecFactories = {
    CameraRawCodec::Create,
    TifCodec::Create,
    PngCodec::Create,
    JpgCodec::Create,
    PsdCodec::Create,
    BmpCodec::Create,
    TgaCodec::Create,
    GifCodec::Create,
};

CodecFactory s_printerCodecFactory = nullptr;

bool ListsExtension(const FormatCodec* codec, const char* extension)
{
    const Strings extensions = GetExtensionList(codec);
    for (int64_t i = 0; i < extensions.Count(); ++i) {
        if (extensions[i].CompareNoCase(extension) == 0)
            return true;
    }
    return false;
}

// The same condition BuildFileFilter applies when writing, so the position of an entry in the save
// filter is also the index GetWritableExtension and GetWritableIndex use. Change them together.
bool IsWritableFileFormat(const FormatCodec* codec)
{
    return !codec->IsInternal() && codec->CanWrite();
}

string FirstExtension(const FormatCodec* codec)
{
    const Strings extensions = GetExtensionList(codec);
    return extensions.Count() > 0 ? extensions[0] : string();
}

string Translated(const char* english)
{
    return string(TranslateText(wxString::FromUTF8(english)).utf8_str());
}

}  // namespace

bool RegisterCodec(CodecFactory factory)
{
    FormatCodec* codec = factory ? factory() : nullptr;
    if (!codec)
        return false;
    // The list takes ownership only when Add succeeds; otherwise the codec still belongs to this
    // function.
    if (!CodecRegistry.Add(codec)) {
        delete codec;
        return false;
    }
    return true;
}

void RegisterImageCodecs()
{
    // Results are ignored on purpose of the loop: a codec that cannot be added does not keep the
    // later ones out. The same call below turns a null printer factory into a no-op.
    for (CodecFactory factory : kFileCodecFactories)
        RegisterCodec(factory);
    RegisterCodec(s_printerCodecFactory);
}

void UnregisterCodecs()
{
    CodecRegistry.DeleteLast(CodecRegistry.Count());
}

void SetPrinterCodecFactory(CodecFactory factory)
{
    s_printerCodecFactory = factory;
}

CodecFactory GetPrinterCodecFactory()
{
    return s_printerCodecFactory;
}

FormatCodec* FindCodecByExtension(const char* extension)
{
    if (!extension || !*extension)
        return nullptr;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        FormatCodec* codec = CodecRegistry[i];
        if (ListsExtension(codec, extension))
            return codec;
    }
    return nullptr;
}

FormatCodec* FindCodecForFile(IxaFile* file)
{
    if (!file)
        return nullptr;
    const int64_t position = file->Tell();
    FormatCodec* found = nullptr;
    for (uint64_t i = 0; i < CodecRegistry.Count() && !found; ++i) {
        FormatCodec* codec = CodecRegistry[i];
        if (codec->IsInternal())
            continue;
        // Null for a format that can only be written; such a codec cannot recognise anything.
        FormatDecoder* decoder = codec->OpenDecoder(file);
        if (!decoder)
            continue;
        if (decoder->Probe())
            found = codec;
        delete decoder;
        // The next codec must see the file from the same starting point, whatever this decoder
        // read.
        file->Seek(position, IxaFile::kSeekStart);
    }
    file->Seek(position, IxaFile::kSeekStart);
    return found;
}

FormatDecoder* OpenDecoderForFile(IxaFile* file)
{
    FormatCodec* codec = FindCodecForFile(file);
    // The decoder that did the probing is gone by now, so the file gets a fresh one in its initial
    // state.
    return codec ? codec->OpenDecoder(file) : nullptr;
}

bool ReadImageInfo(IxaFile* file, qm::ImageInfo& info, int flags, const char* extension)
{
    if (!file)
        return false;
    FormatDecoder* decoder = nullptr;
    // A given extension decides alone: the content is not probed, and a file of another format
    // fails in Open below.
    if (extension && *extension) {
        FormatCodec* codec = FindCodecByExtension(extension);
        if (!codec)
            return false;
        decoder = codec->OpenDecoder(file);
    } else {
        decoder = OpenDecoderForFile(file);
    }
    if (!decoder)
        return false;
    // Open writes into the description, which is null until StartDecoding; this helper skips that
    // step and has to supply one itself.
    decoder->ResetImageInfo();
    const int64_t position = file->Tell();
    const bool ok = decoder->Open(flags);
    // Must come before EndDecoding, which drops the description. On failure the caller's info is
    // left as it was.
    if (ok)
        info.Assign(*decoder->GetImageInfo());
    decoder->EndDecoding();
    delete decoder;
    file->Seek(position, IxaFile::kSeekStart);
    return ok;
}

FormatEncoder* CreateEncoderByExtension(const char* extension)
{
    FormatCodec* codec = FindCodecByExtension(extension);
    return codec ? codec->CreateEncoder() : nullptr;
}

bool EncoderAcceptsAnySize(const char* extension)
{
    // The answer belongs to the encoder, not the codec, so one is made just to be asked. An
    // unknown or read-only format answers false.
    FormatEncoder* encoder = CreateEncoderByExtension(extension);
    if (!encoder)
        return false;
    const bool any = encoder->AcceptsAnySize();
    delete encoder;
    return any;
}

string BuildFileFilter(bool forReading, const char* label, bool firstOnly)
{
    string entries;
    string patterns;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        const FormatCodec* codec = CodecRegistry[i];
        if (codec->IsInternal())
            continue;
        if (forReading ? codec->CanRead() : codec->CanWrite()) {
            if (!entries.IsEmpty())
                entries += "|";
            entries += codec->GetFilterEntry(firstOnly);
        }
        // "All Formats" lists every file format, also those that qualify for only one direction.
        patterns += codec->GetFilterPatterns(firstOnly);
        patterns += ";";
    }
    // Every codec appended its patterns with a trailing ';', so exactly one is left over:
    // "*.bmp;*.dib;" becomes "*.bmp;*.dib".
    if (patterns.GetCharFromEnd(1) == ';')
        patterns = patterns.DropRight(1);
    if (!forReading)
        return entries;

    // The text is used as a format string, so a caller's label needs its own %s to show the
    // patterns.
    const string format = label && *label ? string(label) : Translated("All Formats (%s)");
    string filter = string::Format(format, patterns);
    filter += "|" + patterns + "|" + entries;
    // Without readable formats the separator would produce an empty entry and shift the label and
    // pattern pairs.
    if (!entries.IsEmpty())
        filter += "|";
    filter += Translated("All Files (*.*)") + "|*.*";
    return filter;
}

string GetSaveFileFilter()
{
    return BuildFileFilter(false, "", false);
}

string GetWritableExtension(int index)
{
    int position = 0;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        const FormatCodec* codec = CodecRegistry[i];
        if (!IsWritableFileFormat(codec))
            continue;
        // Counts writable formats only: with a read-only codec between two writable ones, index 1
        // is the second writable one. A negative index matches nothing and ends in the fallback
        // below.
        if (position++ == index)
            return FirstExtension(codec);
    }
    return CodecRegistry.IsEmpty() ? string() : FirstExtension(CodecRegistry[0]);
}

int GetWritableIndex(const char* extension)
{
    if (!extension || !*extension)
        return -1;
    int position = 0;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        const FormatCodec* codec = CodecRegistry[i];
        if (!IsWritableFileFormat(codec))
            continue;
        // The position is tested before it is advanced, so the first writable format answers 0, as
        // GetWritableExtension expects.
        if (ListsExtension(codec, extension))
            return position;
        ++position;
    }
    return -1;
}
