// Random-access byte streams: the abstract IxaFile with its typed and text helpers, the memory stream
// MemFile and the read-ahead window BufferedFile (the disk stream wxIxaFile is in disk_file.h).
// One thread per stream object. A stream is created open and released only with IxaFile::Close, which
// drops any mapping and deletes it; a BufferedFile owns and closes the stream it reads through.
// Failure shows only in results: short Read/Write counts (never more than asked, never -1), a Seek
// result other than the target, a null block from Map, empty texts at the end. Nothing is shown.
// Positions and lengths are signed 64-bit; one Read or Write moves at most 2^32 - 1 bytes; a MemFile
// grows to at most MemFile::kMaxLength (2^31) bytes. Typed values are in host byte order.
#pragma once

#include <cstdint>

#include "foundation/text.h"

class Strings;
class wxString;

class IxaFile {
public:
    // openMode values.
    enum { kModeCreated = 0, kModeRead = 1, kModeReadWrite = 2, kModeFileSysEntry = 3, kModeCreatedNew = 4 };
    // Seek origins.
    enum { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };
    // Map access: kMapWrite asks for a writable block, anything else for a readable one.
    enum { kMapRead = 1, kMapWrite = 2 };
    // WriteText / WriteLines terminators.
    enum { kTermNone = 0, kTermNul = 1, kTermCR = 2, kTermLF = 3, kTermCRLF = 4 };
    // ReadLines flags.
    enum { kLinesNulTerminated = 1, kLinesTrailingEmpty = 2 };

    IxaFile(const IxaFile&) = delete;
    IxaFile& operator=(const IxaFile&) = delete;

    // A stream that reads efficiently in small pieces; may be this object. When it is another object,
    // that one owns this stream from now on: close only the stream returned.
    virtual IxaFile* GetBuffered() = 0;
    // Copies up to n bytes from the position and advances it; returns the count delivered (<= n).
    virtual uint32_t Read(void* buffer, uint32_t n) = 0;
    // Writes n bytes at the position and advances it; returns the count written (<= n).
    virtual uint32_t Write(const void* buffer, uint32_t n) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Length() = 0;
    virtual bool Eof();       // Tell() >= Length()
    virtual bool Truncate();  // cuts the stream at the position; false where not supported
    // origin kSeekStart, kSeekCurrent or kSeekEnd; returns the new position.
    virtual int64_t Seek(int64_t offset, int origin) = 0;

    // Drops any mapping, releases the stream and deletes the object.
    void Close();
    static void ClosePtr(IxaFile*& file);
    template <class T>
    static void ClosePtr(T*& file)
    {
        if (file)
            file->Close();
        file = nullptr;
    }

    // The whole content as one block; repeated calls hand out the same block and count up. Null when
    // the stream cannot be mapped; a failed call does not count (an Unmap after it does no harm).
    void* Map(int access);
    // Returns the number of mappings still outstanding; the block goes when it reaches 0.
    int Unmap();
    wxString GetName();  // include <wx/string.h> to call it; empty for unnamed streams

    // Seek, then true when the stream stands where it was asked to.
    bool SeekChecked(int64_t offset, int origin);

    // Short reads give 0; callers that care check the length first.
    uint32_t ReadU32();
    uint64_t ReadU64();
    double ReadDouble();
    // True when every byte was written.
    bool WriteByte(uint8_t value);
    bool WriteU32(uint32_t value);
    bool WriteU64(uint64_t value);
    bool WriteDouble(double value);

    // Up to the next line end, which is consumed: CR LF and LF CR count as one end, a lone CR, a lone
    // LF or a NUL as one each. Empty at the end of the stream (the position is then unchanged).
    string ReadLine();
    // Up to the next NUL, which is consumed; the rest of the stream when there is none.
    string ReadCString();
    bool WriteCString(const char* text);
    // The text without its NUL, then a terminator (kTerm...); returns the bytes written.
    int64_t WriteText(const char* text, int terminator);
    // Appends lines (or NUL-terminated texts with kLinesNulTerminated) until maxCount were read
    // (maxCount < 0: no limit) or the end; with kLinesTrailingEmpty an empty item follows a final line
    // end. Stops early when the stream stops delivering. Returns the number of items appended.
    int ReadLines(Strings& list, int maxCount, int flags);
    // Writes items first .. first + count - 1 (cut to the list) with WriteText; the last one gets the
    // terminator only when lastToo is 1. Returns true.
    bool WriteLines(const Strings& list, int64_t first, int64_t count, int terminator, int lastToo);

    int GetOpenMode() const { return m_openMode; }
    int GetMapCount() const { return m_mapCount; }

protected:
    explicit IxaFile(int openMode) : m_openMode(openMode) {}
    // Streams are deleted only by their own DoClose.
    virtual ~IxaFile();
    // Releases what the stream holds and deletes the object.
    virtual void DoClose() = 0;
    // The whole content as one block, writable when access is kMapWrite; null when impossible.
    virtual void* DoMap(int access) = 0;
    virtual void DoUnmap() = 0;
    virtual wxString DoGetName() = 0;

    int32_t m_openMode;
    int32_t m_mapCount = 0;
    void* m_mapped = nullptr;
};

// A growable memory block, or a borrowed one that the caller keeps until the stream has to grow it.
// The position never passes the length.
class MemFile : public IxaFile {
public:
    // The largest length a memory stream grows to.
    static constexpr int64_t kMaxLength = int64_t(1) << 31;

    // An empty stream (openMode 0, no block). Null when the heap fails.
    static MemFile* New();
    // A stream over the caller's block (openMode 2, length = capacity = size, not owned). Writes within
    // size change the block in place; a stream that grows works on a copy of its own from then on.
    static MemFile* New(void* data, int64_t size);

    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t n) override;
    // A write that would pass kMaxLength, or whose growth the heap refuses, writes what fits in the
    // current block and returns that short count.
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override { return m_position; }
    int64_t Length() override { return m_length; }
    bool Truncate() override;  // length := position
    // Clamped to [0, length]; an unknown origin keeps the position.
    int64_t Seek(int64_t offset, int origin) override;

    // Sets the length, growing the block (4096 bytes doubled until it holds length) when needed;
    // false, nothing changed, beyond kMaxLength or when the heap fails. The position follows a cut.
    bool SetLength(int64_t length);

    // The current block (it moves when the stream grows; null before the first byte of a new stream).
    uint8_t* GetData() const { return m_data; }
    int64_t GetCapacity() const { return m_capacity; }
    bool IsOwned() const { return m_owned; }

protected:
    ~MemFile() override;
    void DoClose() override;
    void* DoMap(int access) override { return m_data; }
    void DoUnmap() override {}
    wxString DoGetName() override;

private:
    explicit MemFile(int openMode) : IxaFile(openMode) {}

    uint8_t* m_data = nullptr;
    int64_t m_capacity = 0;
    int64_t m_length = 0;
    int64_t m_position = 0;
    bool m_owned = false;
};

// A read-ahead window over another stream, for codecs that read in small pieces. The window follows
// the direction the reads move in, so backward scans stay cheap too. Requests larger than three
// quarters of the window go straight to the inner stream.
class BufferedFile : public IxaFile {
public:
    static constexpr uint32_t kWindowSize = 0x20000;

    // Takes ownership of inner, which is closed with this stream; null (inner still the caller's) when
    // the heap fails. The length is taken once now and raised by writes; the position starts at 0,
    // wherever the inner stream stood.
    static BufferedFile* New(IxaFile* inner);

    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override { return m_position; }
    int64_t Length() override { return m_length; }
    bool Truncate() override { return false; }
    // Clamped to [0, length]; an unknown origin gives 0.
    int64_t Seek(int64_t offset, int origin) override;

    // The bytes held in the window: [GetWindowStart(), GetWindowStart() + GetWindowFill()).
    int64_t GetWindowStart() const { return m_windowStart; }
    uint32_t GetWindowFill() const { return m_windowFill; }

protected:
    ~BufferedFile() override;
    void DoClose() override;
    void* DoMap(int access) override;
    void DoUnmap() override;
    wxString DoGetName() override;

private:
    BufferedFile(IxaFile* inner, int64_t innerPosition, int64_t length);
    uint32_t ReadSpan(uint8_t* out, uint32_t count);
    uint32_t ReadDirect(uint8_t* out, uint32_t count);
    bool FillWindow(int64_t p);
    bool SeekInner(int64_t p);
    void FreeWindow();

    IxaFile* m_inner;
    int64_t m_innerPosition;
    int64_t m_length;
    uint8_t* m_window = nullptr;
    int64_t m_windowStart = 0;
    uint32_t m_windowFill = 0;
    uint32_t m_windowSize = 0;
    float m_direction = 0.0f;
    int64_t m_position = 0;
};
