// The codec interface: a stateless FormatCodec per file format makes decoders (FormatDecoder), which
// read a file row by row into a qm::ImageInfo, and encoders (FormatEncoder), which write rows in one of
// the pixel formats they accept. A decoder or encoder is used by one thread at a time; codecs are shared.
// The caller owns the file; a decoder owns its description and row from StartDecoding to EndDecoding, an
// encoder its description copy from StartEncoding to EndEncoding, and closes the file at its end when
// asked to (every caller asks) or when it refuses the image size.
// Nothing throws: a failing step returns false after one ReportError (-2 error, 1 warning), silent while
// probing. Sizes read from files are checked in 64 bits before allocating (image/allocation_limits.h).
#pragma once

#include <cstdint>

#include "foundation/text.h"
#include "image/image_info.h"
#include "image/pixel_format.h"
#include "image/pixel_row.h"

class IxaFile;
class Strings;
class FormatDecoder;
class FormatEncoder;

class FormatCodec {
public:
    virtual ~FormatCodec();
    // Pseudo-formats (host document, printer, in-memory image) are never probed, never offered in file
    // dialogs and are found only by their extension.
    virtual bool IsInternal() const { return false; }
    virtual string GetName() const = 0;
    // A new decoder / encoder in kStateFailed, or null when the format cannot be read / written.
    virtual FormatDecoder* CreateDecoder() const { return nullptr; }
    virtual FormatEncoder* CreateEncoder() const { return nullptr; }
    // Extensions without dots separated by ';', the preferred one first.
    virtual string GetExtension() const = 0;

    // A decoder attached to the file (kStateAttached), or null when the format has no decoder.
    FormatDecoder* OpenDecoder(IxaFile* file) const;
    bool CanRead() const;
    bool CanWrite() const;
    // "*.ext" for every extension joined by ';' (only the first with firstOnly).
    string GetFilterPatterns(bool firstOnly) const;
    // "Name (patterns)|patterns", plus ";" and the first pattern again when there are several.
    string GetFilterEntry(bool firstOnly) const;
};

// A codec that only carries constants is a row: its name, its extensions (as GetExtension answers),
// the makers of its decoder and encoder (null where the format has none) and whether it is internal.
// The codec class of such a format is RowCodec on its row, which holds no data of its own.
struct CodecRow {
    const char* name;
    const char* extensions;
    FormatDecoder* (*createDecoder)();
    FormatEncoder* (*createEncoder)();
    bool internal = false;
};

template <const CodecRow& Row>
class RowCodec : public FormatCodec {
public:
    static FormatCodec* Create() { return new RowCodec; }

    bool IsInternal() const override { return Row.internal; }
    string GetName() const override { return Row.name; }
    FormatDecoder* CreateDecoder() const override { return Row.createDecoder ? Row.createDecoder() : nullptr; }
    FormatEncoder* CreateEncoder() const override { return Row.createEncoder ? Row.createEncoder() : nullptr; }
    string GetExtension() const override { return Row.extensions; }
};

// The extensions of the codec, split at ';'.
Strings GetExtensionList(const FormatCodec* codec);

class FormatBase {
public:
    enum State : int32_t {
        kStateAttached = 1,  // attached to a file
        kStateOpen = 2,      // reading or writing
        kStateClosed = 3,
        kStateFailed = 4,    // also the state of a new object
    };

    FormatBase();
    virtual ~FormatBase();
    FormatBase(const FormatBase&) = delete;
    FormatBase& operator=(const FormatBase&) = delete;

    // Releases the codec's library state when reading or writing ends; called once per object, with
    // the close-file flag of EndEncoding (false for decoders). It runs after a failure too (kStateFailed):
    // it must then free everything and must not add anything to the file. Empty by default.
    virtual void Close(bool closeFile) {}
    // For encoders: true when rows must be handed from the last image row to the first.
    virtual bool IsBottomUp() const { return false; }

    // Code -2 is an error, 1 a warning. Passed on while the report-errors flag is set. False for -2,
    // true otherwise, so a failing step can end with `return ReportError(kCodecError, "...")`.
    bool ReportError(int code, const char* text);
    // Returns the previous value.
    bool SetReportErrors(bool report);
    bool GetReportErrors() const { return m_reportErrors; }
    // Closes the attached file (IxaFile::Close) and forgets it.
    void CloseFile();

    int32_t GetState() const { return m_state; }
    bool HasFailed() const { return m_state == kStateFailed; }
    IxaFile* GetFile() const { return m_file; }
    // The description: null before start and after end.
    qm::ImageInfo* GetImageInfo() const { return m_info; }
    int32_t GetRowIndex() const { return m_rowIndex; }

protected:
    // Close at most once per object.
    void CloseOnce(bool closeFile);

    int32_t m_state = kStateFailed;
    IxaFile* m_file = nullptr;
    bool m_reportErrors = true;
    qm::ImageInfo* m_info = nullptr;
    int32_t m_rowIndex = 0;

private:
    bool m_closeCalled = false;
    friend class FormatCodec;
};

class FormatDecoder : public FormatBase {
public:
    // Open flags.
    enum : int {
        kOpenProbe = 0,     // only decide whether the file is of this format; fill nothing
        kOpenInfo = 1,      // fill the description
        kOpenMetadata = 2,  // also read the metadata where the format carries it
        kOpenRows = 3,      // also prepare to deliver rows
    };

    FormatDecoder() = default;
    ~FormatDecoder() override;

    // Reads and checks the header (flags above). False after ReportError on any problem.
    virtual bool Open(int flags) = 0;
    virtual bool BeginDecoding() { return true; }
    // Fills the row (the description's width and format) with image row `index`.
    virtual bool ReadRows(int index, PixelRow& row) = 0;
    // Reads the row at the current row index through ReadRows.
    virtual bool ReadConvertedRows(PixelRow& row);

    // New description, Open(kOpenRows), BeginDecoding; then checks the size and creates the decoder's row.
    // On failure the decoder is ended (kStateFailed) and false returned.
    bool StartDecoding();
    // The next row, converted to the caller's row format; false when all rows were read or the read
    // failed (the row index advances either way). A caller's row narrower than the image gets its
    // first pixels only.
    bool ReadLine(PixelRow& row);
    // Drops description and row, kStateClosed unless failed, then Close(false). The file stays open.
    void EndDecoding();
    // Open(kOpenProbe) with reports off and the file put back where it stood: is this file of this format?
    bool Probe();

    // For Open: size and format of the description (alpha kind 2, unassociated, for a format with
    // alpha when unset), both resolutions 96 pixels per inch. Decoders call it first, then set the file's resolution.
    void SetImageInfo(int width, int height, PixelFormat format);
    void SetResolution(SizeUnit xUnit, SizeUnit yUnit, double x, double y);
    void SetImageInfoAndDpi(int width, int height, PixelFormat format, double x, double y);

    // Gives the decoder a new empty description (for Open with kOpenInfo or kOpenMetadata outside
    // StartDecoding).
    void ResetImageInfo();
    const PixelRow* GetRow() const { return m_row; }

protected:
    PixelRow* m_row = nullptr;

private:
    void DropRow();
    friend class FormatCodec;
};

class FormatEncoder : public FormatBase {
public:
    // Widths and heights beyond this are refused by encoders that do not accept any size.
    static constexpr int kMaxLimitedSide = 65500;

    FormatEncoder() = default;
    ~FormatEncoder() override;

    // The pixel formats written, in order of preference (a static array). An encoder whose only format
    // is the empty format takes rows in any format unchanged.
    virtual int GetAcceptedFormatCount() const = 0;
    virtual const PixelFormat* GetAcceptedFormats() const = 0;
    // False limits width and height to kMaxLimitedSide.
    virtual bool AcceptsAnySize() const { return true; }
    // True when the output can say its alpha is premultiplied (keeps the description's alpha kind);
    // every other output must be handed straight colours.
    virtual bool StoresAssociatedAlpha() const { return false; }
    // False for a file that cannot carry an ICC profile: its readers take the samples as sRGB, so
    // colours of another profile must be converted to sRGB before they reach it.
    virtual bool KeepsIccProfile() const { return true; }
    // Writes the header for the chosen format, resolution, profile and settings.
    virtual bool Begin() = 0;
    // End-of-image step, called by every EndEncoding of an encoder that has not failed. False marks
    // the encoder failed (after ReportError).
    virtual bool Finish(bool closeFile) { return true; }
    // Writes one row already in the chosen format.
    virtual bool WriteRows(const PixelRow& row) = 0;

    // Attaches the file, checks the size, copies the description, chooses the output format, Begin.
    // A refused size closes the file. After false the caller still ends the encoder with EndEncoding,
    // which frees the codec's library state without finishing the file.
    bool StartEncoding(IxaFile* file, const qm::ImageInfo& info, double horizontalScale, double verticalScale);
    // Sets the description's format to the best of the accepted formats (a same format keeps its palette).
    void ChooseOutputFormat();
    // Writes the next row, converting it to the chosen format when needed. A failed row fails the
    // encoder: it is ended at once (library state freed, file closed, nothing finished).
    bool WriteLine(const PixelRow& row);
    // Finish (unless failed), then once: Close, kStateClosed (unless failed), close the file when asked,
    // drop the description (a failed encoder keeps it until deleted). True when the encoder ended
    // without failure.
    bool EndEncoding(bool closeFile);
    // Writes every byte, asking the retry hook on a short write; false when the bytes could not be
    // written (encoders then report "File write error").
    bool WriteBytes(const void* bytes, uint32_t count);
    // Inside WriteRows of the last row.
    bool IsLastLine() const;
    // The description has a profile that fits the chosen format: encoders embed it only then.
    bool HasMatchingIccProfile() const;

    double GetHorizontalScale() const { return m_horizontalScale; }
    double GetVerticalScale() const { return m_verticalScale; }

protected:
    double m_horizontalScale = 1.0;
    double m_verticalScale = 1.0;
};

// EndDecoding, delete, clear the pointer; nothing for null.
void DeleteDecoder(FormatDecoder** decoder);
// Delete, clear the pointer; nothing for null.
template <class T>
void DeleteFormatBase(T** object)
{
    if (object) {
        delete *object;
        *object = nullptr;
    }
}
