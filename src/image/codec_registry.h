// The process-wide list of codecs in registration order (which is the order files are probed by
// content), the lookups by extension and by content, the one-call helpers that drive them, and the
// file-dialog filter texts.
// The registry is filled on the main thread at start-up and emptied at exit; in between it is only
// read, from any thread, without a lock. It owns the codecs. The application registers the host
// document's codec first (RegisterCodec), then RegisterImageCodecs (the file formats, then the
// printer codec when printing has supplied its factory), then the in-memory codec.
// Lookups answer null / false / -1 when nothing fits; probing raises no message.
#pragma once

#include <cstdint>

#include "foundation/ptr_list.h"
#include "foundation/text.h"
#include "image/codec.h"

using CodecFactory = FormatCodec* (*)();

extern DynList<FormatCodec> CodecRegistry;

// Appends the codec the factory makes; false (nothing added) for a null factory or codec.
bool RegisterCodec(CodecFactory factory);
// The file formats in probing order, then the printer codec when a factory is set.
void RegisterImageCodecs();
// Deletes every codec, last first, and empties the registry.
void UnregisterCodecs();

// The printing subsystem supplies the factory of its internal "Printer" codec before start-up
// registers the codecs; without one (null, the default) no printer codec is registered.
void SetPrinterCodecFactory(CodecFactory factory);
CodecFactory GetPrinterCodecFactory();

// The first codec, internal ones included, that lists the extension (A-Z case ignored; no dot).
FormatCodec* FindCodecByExtension(const char* extension);
// The first non-internal codec whose decoder recognises the file; the file position is kept.
FormatCodec* FindCodecForFile(IxaFile* file);
// A decoder of FindCodecForFile attached to the file, or null.
FormatDecoder* OpenDecoderForFile(IxaFile* file);
// Reads only the description (kOpenInfo, or kOpenMetadata with metadata) with the codec of the
// extension, or of the content when the extension is empty or null. The file position is kept.
bool ReadImageInfo(IxaFile* file, qm::ImageInfo& info, int flags, const char* extension);
// A new encoder of the codec of the extension, or null.
FormatEncoder* CreateEncoderByExtension(const char* extension);
bool EncoderAcceptsAnySize(const char* extension);

// File-dialog filters ("label|patterns|label|patterns...").
// For reading: the label (default "All Formats (%s)", %s the patterns of every file format), all
// readable formats, then "All Files (*.*)|*.*"; for writing: the writable formats only.
string BuildFileFilter(bool forReading, const char* label, bool firstOnly);
string GetSaveFileFilter();
// The first extension of the index-th writable file format; of the first registered codec when the
// index is out of range; empty with an empty registry.
string GetWritableExtension(int index);
// The position of the extension's format among the writable file formats, or -1.
int GetWritableIndex(const char* extension);
