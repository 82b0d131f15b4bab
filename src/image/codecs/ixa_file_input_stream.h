// qmInputStreamIxaFile: the toolkit's input-stream interface over one of the program's IxaFile streams,
// so that the toolkit's own decoders (the GIF decoder) read the file a codec was given.
// One thread per object: the thread that owns the file. The stream borrows the file and never closes it;
// positions and lengths are the file's own, in 64 bits. A read delivers the whole size or nothing: a
// short read gives 0 and sets the stream's last error (end of file, or a read error). After a failed
// read the stream reports the end of the file until it is sought again, so a decoder that only watches
// for the end stops instead of retrying a failing disk forever.
#pragma once

#include <wx/stream.h>

class IxaFile;

class qmInputStreamIxaFile : public wxInputStream {
public:
    explicit qmInputStreamIxaFile(IxaFile* file);

    wxFileOffset GetLength() const override;
    bool IsSeekable() const override { return true; }
    // A read failed before the end of the file (a disk error), at any time since construction.
    bool HadReadError() const { return m_readError; }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    // wxFromStart, wxFromCurrent and wxFromEnd map to the file's origins 0, 1 and 2; any other mode
    // gives wxInvalidOffset without moving.
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;

private:
    IxaFile* m_file;
    bool m_readFailed = false;
    bool m_readError = false;
};
