// Decoding a source image file completely into memory for the image caches: one IxaImage (rows packed
// without padding) or a striped LineImage. Paletted sources are kept as 24-bit RGB.
// Threads: any thread (the main thread for the preview and documents, a job's worker for its source);
// only on the main thread does a slow decode show the cancellable delayed progress dialog.
// Ownership: the caller keeps and closes the file and owns the returned image.
// Failure: null. An unknown format logs "Unrecognized file format", pixels that do not fit in memory
// log "Out of memory (...)"; undecodable headers and rows are reported by the codecs' error hooks, and
// a cancelled dialog is silent. A partly read image is always freed.
#pragma once

#include <wx/string.h>

class IxaFile;
class IxaImage;
class LineImage;

// formatName: empty to choose the decoder by the file's content, else the extension of the codec to
// use ("plugin" for the host image, which is never probed).
IxaImage* DecodeSourceImage(IxaFile* file, const wxString& formatName);
LineImage* DecodeSourceLineImage(IxaFile* file, const wxString& formatName);
