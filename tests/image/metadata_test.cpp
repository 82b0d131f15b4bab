/*
 * Exercises the metadata reader, the writer and the stream adapter beneath them, with the convert
 * and exiv2 command-line tools as independent judges. For reading, a tool-made image goes through
 * a stream into ReadFrom, and the resulting collections are compared with exiv2's parsed listing.
 * For writing the path is reversed: WriteTo rewrites a file that exiv2 then lists. Damaged inputs
 * are good files with patched bytes, passed through ReadDamaged, which also checks that the stream
 * comes back with its position and mappings restored. Memory streams borrow their bytes, so the
 * string has to be declared before the stream. The last test needs a process that has not used the
 * library yet and therefore works in a death-test child.
 */
#include "image/exiv_metadata.h"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/image_info.h"
#include "support/scripted_file.h"
#include "support/test_support.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Ends a stream through its own Close() instead of delete, so that Stream can own any kind of
// IxaFile, whether it lies over memory, a disk file or a read-ahead window.
struct StreamCloser {
    void operator()(IxaFile* file) const
    {
        // unique_ptr skips its deleter for null, so this check matters only if the closer is
        // called directly.
        if (file)
            file->Close();
    }
};
using Stream = std::unique_ptr<IxaFile, StreamCloser>;

// A stream over the test's own bytes (borrowed: the string must outlive the stream).
Stream OverBytes(std::string& bytes)
{
    return Stream(MemFile::New(bytes.data(), int64_t(bytes.size())));
}

// Create() returns a raw pointer that the caller owns; wrapping it at once frees it even when an
// ASSERT leaves the test early.
std::unique_ptr<qmExiv> NewMetadata()
{
    return std::unique_ptr<qmExiv>(qmExiv::Create());
}

// A stream that reads like any other but cannot be mapped, as a disk file of 2 GiB or more.
Stream Unmappable(std::string bytes)
{
    // The bytes are moved into the file object, so a temporary may be passed here, unlike with
    // OverBytes.
    return Stream(testsupport::ScriptedFile::New(std::move(bytes), IxaFile::kModeRead));
}

// ---- Test files, made and judged by the independent tools -------------------------------------

#define REQUIRE_TOOLS() ASSERT_TOOLS("convert", "exiv2")

// One entry for each of the three families, so that HasExif, HasIptc and HasXmp must all hold
// after a read. Each string is a single argument, spaces included.
const std::vector<std::string> kStandardTags = {
    "-Mset Exif.Image.Artist Ascii Someone",
    "-Mset Iptc.Application2.Caption String Hello",
    "-Mset Xmp.dc.title lang=x-default Title",
};

// Runs "exiv2 <args> <path>" and returns the printed text. The exit code is not looked at: a
// failed call shows up as a mismatch in the comparison that uses the text.
std::string Exiv2Tool(std::vector<std::string> args, const std::string& path)
{
    args.insert(args.begin(), "exiv2");
    args.push_back(path);
    return RunTool(args).out;
}

// An 8 x 8 gray image in the format its name says, carrying the given tags.
std::string MakeImage(const TempDir& dir, const std::string& name, const std::vector<std::string>& tags)
{
    // The checks here are EXPECT, because ASSERT cannot be used in a function that returns a
    // value. The path is therefore returned even if a tool failed, and an existing file of that
    // name is overwritten.
    std::string path = dir.File(name);
    EXPECT_EQ(RunTool({"convert", "-size", "8x8", "xc:gray", path}).exitCode, 0) << name;
    // Without tags exiv2 is not run, and the file stays exactly as convert wrote it.
    if (!tags.empty()) {
        std::vector<std::string> args = tags;
        args.insert(args.begin(), "exiv2");
        args.push_back(path);
        EXPECT_EQ(RunTool(args).exitCode, 0) << name;
    }
    return path;
}

// Applied both to the tool's text and to the library's values, so that column padding never
// decides a comparison. For "  ab \n" first is 2 and last is 3, which gives substr(2, 2), "ab".
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    // A non-blank character is known to exist by now, so this search cannot come back
    // empty-handed.
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// One line of exiv2's listing (-pa, -pi, -px): key, type, count, value as printed.
struct Entry {
    // The two operators on this type let gtest compare whole vectors of entries and print the ones
    // that differ.
    std::string key;
    std::string type;
    long count = 0;
    std::string value;
    bool operator==(const Entry& o) const
    {
        return key == o.key && type == o.type && count == o.count && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    // Shortens long values in failure messages only; operator== still compares them in full.
    std::string value = e.value.size() > 60 ? e.value.substr(0, 60) + "..." : e.value;
    return os << e.key << " " << e.type << " " << e.count << " [" << value << "]";
}

// Splits a line at runs of blanks for the first three fields and keeps the rest, inner spaces
// included, as the value. "Exif.Image.Artist   Ascii   8  Someone" gives that key, "Ascii", 8 and
// "Someone". If the third word is no number, count is 0 and the value empty, since the failed
// extraction also stops the getline below.
std::vector<Entry> ParseListing(const std::string& text)
{
    std::vector<Entry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (Trim(line).empty())
            continue;
        std::istringstream fields(line);
        Entry e;
        fields >> e.key >> e.type >> e.count;
        std::string rest;
        std::getline(fields, rest);
        e.value = Trim(rest);
        entries.push_back(e);
    }
    return entries;
}

// Turns a library collection into the same Entry form that ParseListing makes from the tool's
// output. print() gives the interpreted text, as the listing does; the Exif data is passed along
// because some tags need other entries to be interpreted.
template <class Collection>
void AppendEntries(const Collection& collection, const Exiv2::ExifData* exif, std::vector<Entry>& out)
{
    for (const auto& datum : collection) {
        // typeName() can be null for a type the library has no name for, and a std::string must
        // not be built from null.
        const char* type = datum.typeName();
        out.push_back({datum.key(), type ? type : "Unknown", datum.count(), Trim(datum.print(exif))});
    }
}

// Single bits, to be combined: kExif | kXmp is 5 and selects those two families.
enum Families { kExif = 1, kIptc = 2, kXmp = 4 };

// The order Exif, IPTC, XMP is that of the -pa listing. The tests compare vectors, so a different
// order here would fail them even with the same entries.
std::vector<Entry> ListCollections(const MetadataCollections& c, int families)
{
    std::vector<Entry> entries;
    if (families & kExif)
        AppendEntries(c.exifData, &c.exifData, entries);
    if (families & kIptc)
        AppendEntries(c.iptcData, &c.exifData, entries);
    if (families & kXmp)
        AppendEntries(c.xmpData, &c.exifData, entries);
    return entries;
}

// exiv2 -pv: one entry per directory and tag name, as "type count value".
std::map<std::string, std::string> ExifDirectoryListing(const std::string& path)
{
    // A line such as "0x013b Image Artist Ascii 8 Someone" becomes the key "Image.Artist" with the
    // value "Ascii 8 Someone"; the count 8 is the seven letters and the closing null. If a
    // directory holds a tag twice, the later line wins.
    std::map<std::string, std::string> entries;
    std::istringstream lines(Exiv2Tool({"-pv"}, path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag, group, name, type, count;
        fields >> tag >> group >> name >> type >> count;
        std::string value;
        std::getline(fields, value);
        // Blank or short lines leave the name empty and are dropped.
        if (!name.empty())
            entries[group + "." + name] = type + " " + count + " " + Trim(value);
    }
    return entries;
}

// ---- Reading ----------------------------------------------------------------------------------

enum StreamKind { kMemory, kDisk, kBuffered };

// Pairs formats with stream kinds, because the library reads some formats piece by piece and maps
// others. Whatever the path, the result has to equal the tool's listing of the same file.
TEST(ImageMetadata, ReadsWhatExiv2ListsForEachFormatAndStream)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const struct {
        const char* file;
        StreamKind stream;
        const char* what;
    } cases[] = {
        {"tagged.jpg", kMemory, "JPEG from memory"},
        {"tagged.jpg", kBuffered, "JPEG through a read-ahead window over the disk file"},
        {"tagged.tif", kMemory, "TIFF from memory (mapped by the library)"},
        {"tagged.tif", kDisk, "TIFF mapped from disk"},
        {"tagged.png", kMemory, "PNG from memory"},
        {"tagged.png", kDisk, "PNG from disk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.File(c.file);
        // Several cases share a file name; the image is made for the first and reused by the
        // others.
        if (!std::filesystem::exists(path))
            MakeImage(dir, c.file, kStandardTags);
        std::string bytes = ReadFileBytes(path);
        Stream stream;
        if (c.stream == kMemory) {
            stream = OverBytes(bytes);
        } else {
            auto* disk = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeRead);
            // Ownership passes to the stream before anything is asserted, so a failed ASSERT still
            // closes the file. The raw pointer is kept just to ask IsOpened(), which is called on
            // the concrete type.
            stream.reset(disk);
            ASSERT_TRUE(disk->IsOpened());
            // release() has to give up the file before reset() installs the window; otherwise
            // reset() would close the file the window reads from.
            if (c.stream == kBuffered)
                stream.reset(stream.release()->GetBuffered());  // the window now owns the file
        }

        auto meta = NewMetadata();
        ASSERT_TRUE(meta->ReadFrom(stream.get())) << meta->GetLastError();
        EXPECT_TRUE(meta->HasExif());
        EXPECT_TRUE(meta->HasIptc());
        EXPECT_TRUE(meta->HasXmp());
        EXPECT_EQ(meta->GetLastError(), "");
        // A mapping made during the read must be gone once ReadFrom returns, not merely when the
        // stream closes.
        EXPECT_EQ(stream->GetMapCount(), 0);

        const MetadataCollections& got = meta->GetCollections();
        // Compares keys, types, counts and printed values in order. The two checks after it repeat
        // this per family, against listings the tool makes separately.
        EXPECT_EQ(ListCollections(got, kExif | kIptc | kXmp), ParseListing(Exiv2Tool({"-pa"}, path)));
        EXPECT_EQ(ListCollections(got, kIptc), ParseListing(Exiv2Tool({"-pi"}, path)));
        EXPECT_EQ(ListCollections(got, kXmp), ParseListing(Exiv2Tool({"-px"}, path)));
        EXPECT_NE(got.xmpData.xmpPacket().find("Title"), std::string::npos) << "the packet text is kept";
    }
}

TEST(ImageMetadata, ReadingLeavesTheStreamWhereItStood)
{
    REQUIRE_TOOLS();
    TempDir dir;
    for (const char* file : {"a.jpg", "a.tif", "a.png"}) {
        SCOPED_TRACE(file);
        std::string bytes = ReadFileBytes(MakeImage(dir, file, kStandardTags));
        bytes.append(6000, '\0');  // room for a decoder to stand at 5000; trailing bytes harm no format here
        Stream stream = OverBytes(bytes);
        // Any position other than 0 shows two things at once: the reader finds the image from the
        // stream's start by itself, and afterwards puts the caller's position back.
        ASSERT_EQ(stream->Seek(5000, IxaFile::kSeekStart), 5000);
        auto meta = NewMetadata();
        EXPECT_TRUE(meta->ReadFrom(stream.get())) << meta->GetLastError();
        EXPECT_EQ(stream->Tell(), 5000);
        EXPECT_EQ(stream->GetMapCount(), 0) << "a mapping made for the library is released";
    }
}

// One metadata object goes through the whole sequence, so each step depends on what the previous
// one left in it. The order of the steps must be kept.
TEST(ImageMetadata, FalseWithoutExifIptcOrXmp)
{
    REQUIRE_TOOLS();
    TempDir dir;
    auto meta = NewMetadata();
    std::string tagged = ReadFileBytes(MakeImage(dir, "tagged.jpg", kStandardTags));
    Stream stream = OverBytes(tagged);
    ASSERT_TRUE(meta->ReadFrom(stream.get()));

    // Not an image: nothing changes.
    std::string text = "This is a plain text, no image at all.\n";
    Stream textStream = OverBytes(text);
    EXPECT_FALSE(meta->ReadFrom(textStream.get()));
    EXPECT_TRUE(meta->HasExif()) << "an unknown format leaves the contents alone";
    EXPECT_FALSE(meta->GetLastError().empty());
    // A null stream is refused like an unknown format, and the IPTC data from the first read is
    // still there.
    EXPECT_FALSE(meta->ReadFrom(nullptr));
    EXPECT_TRUE(meta->HasIptc());

    // A JPEG without metadata replaces the contents and gives false.
    std::string plain = ReadFileBytes(MakeImage(dir, "plain.jpg", {}));
    Stream plainStream = OverBytes(plain);
    EXPECT_FALSE(meta->ReadFrom(plainStream.get()));
    EXPECT_FALSE(meta->HasExif() || meta->HasIptc() || meta->HasXmp());
    // An empty error text tells "read well, nothing there" from a failure, since ReadFrom gives
    // false for both.
    EXPECT_EQ(meta->GetLastError(), "");

    // A comment alone gives false but stays in the object.
    std::string commented = ReadFileBytes(MakeImage(dir, "comment.jpg", {"-cOnly a comment"}));
    Stream commentStream = OverBytes(commented);
    // The comment belongs to none of the three families, so it does not count towards the result.
    EXPECT_FALSE(meta->ReadFrom(commentStream.get()));
    EXPECT_EQ(meta->GetCollections().comment, "Only a comment");
}

TEST(ImageMetadata, TagLookupTakesTheFirstMatchInAnyDirectory)
{
    REQUIRE_TOOLS();
    TempDir dir;
    std::string bytes = ReadFileBytes(MakeImage(dir, "t.jpg",
        {"-Mset Exif.Image.XResolution Rational 300/1", "-Mset Exif.Image.YResolution Rational 1181100/10000",
         "-Mset Exif.Thumbnail.ResolutionUnit Short 3", "-Mset Exif.Image.Orientation Short 6",
         "-Mset Exif.Photo.ExposureBiasValue SRational -1/3", "-Mset Exif.Image.Artist Ascii Someone"}));
    Stream stream = OverBytes(bytes);
    auto meta = NewMetadata();
    ASSERT_TRUE(meta->ReadFrom(stream.get()));

    // Each tag is asked for as float and as short. 1181100/10000 gives 118.11 and 118: the short
    // drops the fraction, and -1/3 becomes 0 in the same way.
    const struct {
        uint16_t tag;
        bool found;
        float asFloat;
        int16_t asShort;
        const char* what;
    } cases[] = {
        {282, true, 300.0f, 300, "IFD0 XResolution"},
        {283, true, 118.11f, 118, "a rational with a fraction, numerator above a million"},
        {296, true, 3.0f, 3, "IFD0 lacks ResolutionUnit: the thumbnail directory's value"},
        {274, true, 6.0f, 6, "Orientation"},
        {0x9204, true, -1.0f / 3.0f, 0, "signed rational"},
        {0x1234, false, 0, 0, "absent tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -99 is no expected result in the table, so a value still at -99 proves that the lookup
        // did not write to it.
        float f = -99.0f;
        int16_t s = -99;
        EXPECT_EQ(meta->GetTagFloat(c.tag, &f), c.found);
        EXPECT_EQ(meta->GetTagShort(c.tag, &s), c.found);
        if (c.found) {
            EXPECT_FLOAT_EQ(f, c.asFloat);
            EXPECT_EQ(s, c.asShort);
        } else {
            EXPECT_EQ(f, -99.0f) << "nothing is written when the tag is absent";
            EXPECT_EQ(s, -99);
        }
    }

    // A value beyond 16 bits is truncated, not saturated; an entry without a value is not found.
    Exiv2::ExifData& exif = meta->GetCollections().exifData;
    // GetCollections() returns a reference, so these edits change the object itself and the
    // lookups below see them without another read.
    exif.clear();
    exif["Exif.Image.ImageWidth"] = uint32_t(70000);
    // Adds a key with a null value, an entry that exists but has nothing to convert.
    exif.add(Exiv2::ExifKey("Exif.Image.ImageLength"), nullptr);
    int16_t s = 0;
    EXPECT_TRUE(meta->GetTagShort(256, &s));
    // 70000 - 65536 = 4464, the low 16 bits; saturating would have given 32767.
    EXPECT_EQ(s, int16_t(70000 - 65536));
    EXPECT_FALSE(meta->GetTagShort(257, &s));
    float f = 0;
    EXPECT_FALSE(meta->GetTagFloat(257, &f));
}

// ---- Damaged files ----------------------------------------------------------------------------

void PutU16(std::string& bytes, size_t at, uint16_t value, bool bigEndian)
{
    // Converting to char keeps the low 8 bits. 0x0102 is stored as 01 02 in big-endian order and
    // as 02 01 in little-endian order. The caller makes sure that both positions lie inside the
    // string.
    bytes[at] = char(bigEndian ? value >> 8 : value);
    bytes[at + 1] = char(bigEndian ? value : value >> 8);
}

// Overwrites four bytes in place. The shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for
// little-endian; GetU32 uses the same sequence, so the two are inverses.
void PutU32(std::string& bytes, size_t at, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

uint32_t GetU32(const std::string& bytes, size_t at, bool bigEndian)
{
    uint32_t v = 0;
    // The cast to uint8_t matters where char is signed: a byte 0xF0 would otherwise widen to
    // 0xFFFFFFF0 and set all the higher bits of the result.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (bigEndian ? 24 - 8 * i : 8 * i);
    return v;
}

// A small Photoshop file whose one resource, IPTC data, claims the given size (it holds 10 bytes).
std::string PsdWithIptcResource(uint32_t claimedSize)
{
    // The lengths are passed explicitly because these literals contain null bytes, at the first of
    // which a plain conversion would stop.
    std::string header("8BPS\0\1\0\0\0\0\0\0", 12);
    header += std::string("\0\3\0\0\0\x08\0\0\0\x08\0\x08\0\3", 14);  // 3 channels, 8 x 8, 8 bits, RGB
    std::string resource("8BIM\x04\x04\0\0", 8);
    resource += std::string(4, '\0');
    // The size field sits at offset 8, after the eight bytes above. It is the one place where the
    // claimed size goes in.
    PutU32(resource, 8, claimedSize, true);
    resource += std::string("\x1C\x02\x78\0\x05Hello", 10);  // Caption "Hello"
    std::string sizes(8, '\0');
    // This outer length is the true one, 8 + 4 + 10 = 22 bytes, whatever claimedSize says. With a
    // false claim the inner and outer sizes therefore contradict each other.
    PutU32(sizes, 4, uint32_t(resource.size()), true);  // no colour table, then the resources
    return header + sizes + resource + std::string(4 + 2 + 100, '\0');
}

// Reads the bytes through the library and checks the stream is given back intact.
bool ReadDamaged(std::string bytes, std::string* error = nullptr)
{
    // Takes its bytes by value, so the stream lies over a private copy and the caller's original
    // can be damaged again for the next case.
    Stream stream = OverBytes(bytes);
    // Starts halfway, at 500 for 1000 bytes and at 0 for an empty string. Whether the read works
    // or fails, the position must return here.
    stream->Seek(int64_t(bytes.size() / 2), IxaFile::kSeekStart);
    auto meta = NewMetadata();
    bool result = meta->ReadFrom(stream.get());
    EXPECT_EQ(stream->Tell(), int64_t(bytes.size() / 2));
    EXPECT_EQ(stream->GetMapCount(), 0);
    if (error)
        *error = meta->GetLastError();
    return result;
}

// Finds the places of interest in three good files, patches copies of them into a table of cases,
// then runs the table. The offsets are searched for rather than fixed, since the tools decide the
// layout.
TEST(ImageMetadata, DamagedFilesGiveFalseWithAReason)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string jpg = ReadFileBytes(MakeImage(dir, "d.jpg", kStandardTags));
    const std::string tif = ReadFileBytes(MakeImage(dir, "d.tif", kStandardTags));
    const std::string png = ReadFileBytes(MakeImage(dir, "d.png", kStandardTags));
    // The TIFF patches below write little-endian values without looking at the byte order, so this
    // has to hold first.
    ASSERT_EQ(tif.substr(0, 2), "II");

    // The TIFF structure inside the JPEG's Exif segment starts after "Exif\0\0".
    const size_t exifAt = jpg.find("Exif\0\0", 0, 6);
    ASSERT_NE(exifAt, std::string::npos);
    const size_t jpgTiff = exifAt + 6;
    const bool jpgBig = jpg.compare(jpgTiff, 2, "MM") == 0;
    // The directory offset stands 4 bytes into the TIFF header and counts from that header, not
    // from the file's start. With the header at 30 and an offset of 8, IFD0 is at 38. In the plain
    // TIFF below the header is the start of the file, so nothing is added.
    const size_t jpgIfd = jpgTiff + GetU32(jpg, jpgTiff + 4, jpgBig);
    const size_t tifIfd = GetU32(tif, 4, false);
    const size_t pngText = png.find("iTXt");  // XMP travels in an iTXt chunk
    ASSERT_NE(pngText, std::string::npos);

    // Fatal damage gives false; damage the library reads around keeps the rest, and both say why.
    enum Outcome { kFalse, kPartial };
    struct Damage {
        const char* what;
        Outcome outcome;
        std::string bytes;
    };
    std::vector<Damage> cases;
    // Takes the bytes by value, applies the change to that copy and stores it. Cases that are
    // merely cut short pass a function that does nothing.
    auto with = [&cases](const char* what, Outcome outcome, std::string bytes, auto change) {
        change(bytes);
        cases.push_back({what, outcome, bytes});
    };
    // The segment's two-byte length stands directly before "Exif". It claims 65535 bytes while the
    // file ends 20 bytes into the TIFF structure.
    with("JPEG Exif segment longer than the file", kFalse, jpg.substr(0, jpgTiff + 20),
         [&](std::string& b) { PutU16(b, exifAt - 2, 0xFFFF, true); });
    with("JPEG IFD0 at an offset past the end", kFalse, jpg,
         [&](std::string& b) { PutU32(b, jpgTiff + 4, 0xFFFFFFF0u, jpgBig); });
    with("JPEG IFD0 claiming 65535 entries", kPartial, jpg, [&](std::string& b) { PutU16(b, jpgIfd, 0xFFFF, jpgBig); });
    with("TIFF IFD0 at an offset past the end", kFalse, tif, [&](std::string& b) { PutU32(b, 4, 0xFFFFFFF0u, false); });
    with("TIFF IFD0 claiming 65535 entries", kFalse, tif, [&](std::string& b) { PutU16(b, tifIfd, 0xFFFF, false); });
    // The first entry starts 2 bytes into the directory, after the entry count: tag at +2, type at
    // +4, value count at +6. 2^30 values of 4 bytes are 2^32 bytes, a size that becomes 0 in
    // 32-bit arithmetic.
    with("TIFF first entry with 2^30 LONG values", kPartial, tif, [&](std::string& b) {
        PutU16(b, tifIfd + 4, 4, false);
        PutU32(b, tifIfd + 6, 0x40000000u, false);
    });
    // 30 bytes hold the entry count, two entries of 12 bytes and 4 bytes of a third.
    with("TIFF cut inside IFD0", kPartial, tif.substr(0, tifIfd + 30), [](std::string&) {});
    // A PNG chunk stores its big-endian length in the 4 bytes before its type name.
    with("PNG XMP chunk of 2 GiB", kFalse, png, [&](std::string& b) { PutU32(b, pngText - 4, 0x7FFFFFF0u, true); });
    with("PNG cut inside the XMP chunk", kFalse, png.substr(0, pngText + 40), [](std::string&) {});
    with("PSD IPTC resource of 4 GiB", kFalse, PsdWithIptcResource(0xFFFFFFF0u), [](std::string&) {});
    with("empty stream", kFalse, std::string(), [](std::string&) {});
    with("JPEG start marker only", kFalse, std::string("\xFF\xD8", 2), [](std::string&) {});
    with("TIFF header only", kFalse, std::string("II*\0", 4), [](std::string&) {});

    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // A partial read counts as success, so true is expected for kPartial alone; the reason
        // must be given in both outcomes.
        EXPECT_EQ(ReadDamaged(c.bytes, &error), c.outcome == kPartial);
        EXPECT_FALSE(error.empty()) << "a damaged file says why";
    }
    std::string error;
    // The control case: it shows that the false size, and not the hand-made file, causes the
    // failure above.
    EXPECT_TRUE(ReadDamaged(PsdWithIptcResource(10), &error)) << "with an honest size the same file reads";
    EXPECT_EQ(error, "");
}

// exiv2 takes these for RIFF video, whose reader copies a chunk's claimed size into a 100-byte buffer:
// the second (found by fuzzing) wrote past it. The reader never hands them to exiv2's video code.
TEST(ImageMetadata, RiffVideoIsNotRead)
{
    // 24 bytes of headers, filled with zeros up to 100.
    std::string avi = "RIFF" + std::string("\x64\0\0\0", 4) + "AVI LIST" + std::string("\4\0\0\0", 4) + "hdrl";
    avi.resize(100, '\0');
    const std::string lookalike = ReadFileBytes(MAGNORA_FUZZ_CORPUS_DIR "/metadata/crash-riff-chunk-size.bin");
    // Confirms that the stored sample is the expected one. Its first bytes differ from "RIFF", so
    // a plain comparison with that signature would not recognise it.
    ASSERT_EQ(lookalike.substr(0, 4), std::string("RI\xeb*", 4));
    for (const std::string& bytes : {avi, lookalike}) {
        std::string error;
        EXPECT_FALSE(ReadDamaged(bytes, &error));
        // The exact text shows that the format check refused the file, and not a decoder that
        // failed part of the way through.
        EXPECT_EQ(error, "unrecognised image format");
    }
}

// The results of the reads are ignored, because some changes hit harmless bytes. The test asks
// that the process survives and that ReadDamaged finds position and mappings restored after every
// attempt.
TEST(ImageMetadata, NoCutOrFlippedByteCrashesTheReader)
{
    REQUIRE_TOOLS();
    TempDir dir;
    for (const char* file : {"f.jpg", "f.tif", "f.png"}) {
        SCOPED_TRACE(file);
        // The cuts below are 0, 1, 2 and so on to 400, then 437, 474 and further in steps of 37,
        // which keeps the number of reads small.
        const std::string bytes = ReadFileBytes(MakeImage(dir, file, kStandardTags));
        // Every cut in the first 400 bytes, where the headers and directories are, and a sample after.
        for (size_t cut = 0; cut < bytes.size(); cut += cut < 400 ? 1 : 37)
            ReadDamaged(bytes.substr(0, cut));
        // Bytes replaced by extreme values, spread over the whole file with a fixed generator.
        uint32_t seed = 12345;
        for (int round = 0; round < 300; ++round) {
            std::string damaged = bytes;
            for (int k = 0; k < 4; ++k) {
                // Unsigned arithmetic wraps at 2^32 by definition, so every run and platform
                // damages the same bytes and a failure can be repeated.
                seed = seed * 1664525u + 1013904223u;
                // The position comes from the upper 24 bits, as the low bits of such a generator
                // repeat quickly.
                size_t at = (seed >> 8) % damaged.size();
                // Multiplier and increment are odd, so the lowest bit flips at each step and the
                // two values alternate, starting with 0x7F.
                damaged[at] = (seed & 1) ? '\xFF' : '\x7F';
            }
            ReadDamaged(damaged);
        }
    }
}

TEST(ImageMetadata, AStreamThatCannotBeMappedFailsCleanly)
{
    REQUIRE_TOOLS();
    TempDir dir;
    // The library maps TIFF files; without a block it has to fail rather than read through null.
    Stream tiff = Unmappable(ReadFileBytes(MakeImage(dir, "u.tif", kStandardTags)));
    // The same object serves both files, so the JPEG read also shows that an earlier failure does
    // not stand in the way of a later success.
    auto meta = NewMetadata();
    EXPECT_FALSE(meta->ReadFrom(tiff.get()));
    EXPECT_NE(meta->GetLastError().find("mapped"), std::string::npos) << meta->GetLastError();

    // JPEG metadata is read piece by piece and needs no mapping.
    Stream jpeg = Unmappable(ReadFileBytes(MakeImage(dir, "u.jpg", kStandardTags)));
    EXPECT_TRUE(meta->ReadFrom(jpeg.get())) << meta->GetLastError();
}

// ---- The stream adapter -----------------------------------------------------------------------

TEST(IxaFileIo, MapsTheLibrarysCallsOntoTheStream)
{
    // Twenty different characters, so that a byte read also tells its position: '5' is at 5 and
    // 'A' at 10.
    std::string bytes = "0123456789ABCDEFGHIJ";
    Stream stream = OverBytes(bytes);
    stream->Seek(3, IxaFile::kSeekStart);
    {
        // The block exists for its closing brace: the adapter's destructor runs there and must
        // give the stream back at position 3.
        IxaFileIo io(stream.get());
        EXPECT_EQ(io.tell(), 0) << "the adapter starts at the stream's start";
        EXPECT_EQ(io.size(), 20u);
        EXPECT_EQ(io.open(), 0);
        EXPECT_TRUE(io.isopen());
        EXPECT_EQ(io.error(), 0);
        EXPECT_EQ(io.path(), "");

        // A count taken from a damaged file gets only what the stream still holds.
        ASSERT_EQ(io.seek(15, Exiv2::BasicIo::beg), 0);
        // From 15 of 20 only 5 bytes remain, so the result holds 5 bytes and not the count asked
        // for.
        Exiv2::DataBuf rest = io.read(LONG_MAX);
        ASSERT_EQ(rest.size_, 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(rest.pData_), 5), "FGHIJ");
        // A negative count gives an empty buffer instead of turning into a huge unsigned size.
        EXPECT_EQ(io.read(-5).size_, 0);
        EXPECT_TRUE(io.eof());
        EXPECT_EQ(io.getb(), EOF);

        // The rows build on one another: 5, then 5 + 2 = 7, then 20 - 1 = 19. The fourth fails but
        // leaves the position at the end, 20, and the last two are refused and must leave it
        // there. Reordering the rows changes the expected positions.
        const struct {
            long offset;
            Exiv2::BasicIo::Position origin;
            int result;
            long position;
            const char* what;
        } seeks[] = {
            {5, Exiv2::BasicIo::beg, 0, 5, "from the start"},
            {2, Exiv2::BasicIo::cur, 0, 7, "forward from the position"},
            {-1, Exiv2::BasicIo::end, 0, 19, "back from the end"},
            {100, Exiv2::BasicIo::beg, 1, 20, "past the end of a memory stream"},
            {-30, Exiv2::BasicIo::cur, 1, 20, "before the start: refused, the position stays"},
            {LONG_MAX, Exiv2::BasicIo::end, 1, 20, "an offset that would wrap around: refused"},
        };
        for (const auto& s : seeks) {
            SCOPED_TRACE(s.what);
            EXPECT_EQ(io.seek(s.offset, s.origin), s.result);
            EXPECT_EQ(io.tell(), s.position);
        }

        io.seek(10, Exiv2::BasicIo::beg);
        EXPECT_EQ(io.getb(), 'A');
        Exiv2::byte buffer[8] = {};
        // Reads positions 11 to 18, which leaves just the 'J' at 19 for the short read after it.
        EXPECT_EQ(io.read(buffer, 8), 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "BCDEFGHI");
        EXPECT_EQ(io.read(buffer, 8), 1) << "a short read gives the count delivered";

        io.seek(0, Exiv2::BasicIo::beg);
        EXPECT_EQ(io.putb('x'), 'x');
        EXPECT_EQ(io.write(reinterpret_cast<const Exiv2::byte*>("yz"), 2), 2);
        // The stream lies directly over the string, so three written bytes appear in it at once
        // and the fourth is untouched.
        EXPECT_EQ(bytes.substr(0, 4), "xyz3");
        Exiv2::MemIo other;
        EXPECT_EQ(io.write(other), 0) << "the adapter never copies another stream in";
        io.transfer(other);
        EXPECT_EQ(io.size(), 20u);

        Exiv2::byte* block = io.mmap();
        // A memory stream is mapped without a copy: the block is the string's own storage.
        EXPECT_EQ(block, reinterpret_cast<Exiv2::byte*>(bytes.data()));
        EXPECT_EQ(io.mmap(), block);
        EXPECT_EQ(stream->GetMapCount(), 1) << "repeated mapping maps once";
        EXPECT_EQ(io.munmap(), 0);
        EXPECT_EQ(stream->GetMapCount(), 0);
        // Leaves a mapping open and the position at 12 on purpose, so that the destructor has both
        // to undo.
        io.mmap();
        io.seek(12, Exiv2::BasicIo::beg);
    }
    EXPECT_EQ(stream->Tell(), 3) << "back where it stood";
    EXPECT_EQ(stream->GetMapCount(), 0) << "a mapping left open is released";

    Stream unmappable = Unmappable("abc");
    // Declared after its stream and so destroyed before it, which the adapter needs because it
    // restores the stream at its end.
    IxaFileIo io(unmappable.get());
    // The library goes on to read through the returned pointer, so failure has to be an exception
    // and not null.
    EXPECT_THROW(io.mmap(), Exiv2::Error);
}

TEST(IxaFileIo, NamesTheStreamInUtf8)
{
    TempDir dir;
    std::string path = dir.File("Bild \xC3\xA4.tif");
    // The file only has to open; its contents play no part, since nothing but the name is asked
    // for.
    WriteFileBytes(path, "II*\0");
    Stream disk(new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeRead));
    IxaFileIo io(disk.get());
    EXPECT_EQ(io.path(), path);
}

// ---- Writing ----------------------------------------------------------------------------------

TEST(ImageMetadata, SetResolutionWritesWhatExiv2Shows)
{
    // Each case reads a tagged file, sets a resolution and writes into a newly made untagged file,
    // so what exiv2 then lists can only have come from WriteTo.
    REQUIRE_TOOLS();
    TempDir dir;
    // The main image has no resolution yet, so those entries must be created. The thumbnail
    // entries have to disappear, and the pixel sizes and XMP properties have to be updated.
    const std::vector<std::string> sourceTags = {
        "-Mset Exif.Image.Artist Ascii Someone",
        "-Mset Exif.Photo.PixelXDimension Long 8",
        "-Mset Exif.Photo.PixelYDimension Long 8",
        "-Mset Exif.Thumbnail.XResolution Rational 72/1",
        "-Mset Exif.Thumbnail.ResolutionUnit Short 2",
        "-Mset Xmp.tiff.XResolution 72/1",
        "-Mset Xmp.exif.PixelXDimension 8",
    };
    const std::string source = MakeImage(dir, "source.jpg", sourceTags);
    const std::string bare = MakeImage(dir, "bare.jpg", {"-Mset Exif.Image.Artist Ascii Someone"});

    struct Resolution {
        int width, height;
        double x;
        SizeUnit xUnit;
        double y;
        SizeUnit yUnit;
    };
    const double nan = std::nan("");
    // Values are written over 10000 while they fit 32 bits: 300 per inch gives 3000000/10000, and
    // converted to centimetres 300 / 2.54 = 118.1102, so 1181102/10000. 1e6 would need 10^10 and
    // is written over 1000 instead. 429496.7296 * 10000 is exactly 2^32, one too many, so it also
    // goes over 1000, with the remaining fraction dropped: 429496729.
    const struct {
        const std::string* file;
        Resolution image;
        const char* x;
        const char* y;
        const char* unit;
        const char* what;
    } cases[] = {
        {&source, {640, 480, 300, UnitPixelsPerInch, 300, UnitPixelsPerInch}, "3000000/10000", "3000000/10000", "2",
         "300 pixels per inch"},
        {&source, {640, 480, 118.11, UnitPixelsPerCm, 118.11, UnitPixelsPerCm}, "1181100/10000", "1181100/10000", "3",
         "118.11 pixels per centimetre"},
        {&source, {640, 480, 118.11, UnitPixelsPerCm, 300, UnitPixelsPerInch}, "1181100/10000", "1181102/10000", "3",
         "y per inch is converted into x's centimetres"},
        {&bare, {33, 44, 72, UnitPixelsPerInch, 96, UnitPixelsPerInch}, "720000/10000", "960000/10000", "2",
         "entries are created where missing"},
        {&bare, {1, 1, 1e6, UnitPixelsPerInch, 429496.7296, UnitPixelsPerInch}, "1000000000/1000", "429496729/1000",
         "2", "values beyond 32 bits lose decimals, never wrap"},
        {&bare, {1, 1, -5, UnitPixelsPerInch, nan, UnitPixelsPerInch}, "0/10000", "0/10000", "2",
         "negative or undefined resolutions write 0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string in = ReadFileBytes(*c.file);
        Stream stream = OverBytes(in);
        auto meta = NewMetadata();
        ASSERT_TRUE(meta->ReadFrom(stream.get()));
        qm::BasicImageInfo image;
        image.SetSizeAndFormat(c.image.width, c.image.height, PixelFormat());
        image.SetXResolution(c.image.xUnit, c.image.x);
        image.SetYResolution(c.image.yUnit, c.image.y);
        ASSERT_TRUE(meta->SetResolution(image)) << meta->GetLastError();

        std::string out = dir.File("out" + std::to_string(n++) + ".jpg");
        // MakeImage takes a name inside the folder and not a path, hence the filename().
        MakeImage(dir, std::filesystem::path(out).filename().string(), {});
        ASSERT_TRUE(meta->WriteTo(out.c_str())) << meta->GetLastError();

        auto tags = ExifDirectoryListing(out);
        EXPECT_EQ(tags["Image.XResolution"], std::string("Rational 1 ") + c.x);
        EXPECT_EQ(tags["Image.YResolution"], std::string("Rational 1 ") + c.y);
        // The types of the Exif tables: readers such as libtiff drop entries of other types.
        EXPECT_EQ(tags["Image.ResolutionUnit"], std::string("Short 1 ") + c.unit);
        EXPECT_EQ(tags["Image.Artist"], "Ascii 8 Someone") << "other entries are kept";
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        for (const auto& [key, value] : tags)
            EXPECT_NE(key.rfind("Thumbnail.", 0), 0u) << "thumbnail entry left: " << key;

        auto xmp = ParseListing(Exiv2Tool({"-px"}, out));
        // The table holds pointers to the two path strings, so comparing addresses tells which
        // file the case used.
        if (c.file == &source) {
            EXPECT_EQ(tags["Photo.PixelXDimension"], "Long 1 " + std::to_string(c.image.width));
            EXPECT_EQ(tags["Photo.PixelYDimension"], "Long 1 " + std::to_string(c.image.height));
            // Only the XMP properties already there are updated.
            std::vector<Entry> expected = {
                {"Xmp.tiff.XResolution", "XmpText", long(std::strlen(c.x)), ""},
                {"Xmp.exif.PixelXDimension", "XmpText", long(std::to_string(c.image.width).size()),
                 std::to_string(c.image.width)},
            };
            ASSERT_EQ(xmp.size(), expected.size());
            for (size_t i = 0; i < xmp.size(); ++i) {
                // Just keys and counts are compared in this loop. The count of an XMP text is its
                // length, 13 for "3000000/10000". The resolution's value is checked further down
                // in the raw packet, where it stands uninterpreted.
                EXPECT_EQ(xmp[i].key, expected[i].key);
                EXPECT_EQ(xmp[i].count, expected[i].count);
            }
            EXPECT_EQ(xmp.back().value, std::to_string(c.image.width));
            EXPECT_NE(Exiv2Tool({"-pX"}, out).find(std::string("tiff:XResolution=\"") + c.x + "\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(tags.count("Photo.PixelXDimension"), 0u) << "a missing pixel size is not added";
            EXPECT_EQ(tags.count("Photo.PixelYDimension"), 0u);
            EXPECT_TRUE(xmp.empty()) << "no XMP property is added";
        }
    }
}

// The orientation entries of the main image say upright after the reset; those a file lacks stay
// absent, and every other entry stays as it was.
TEST(ImageMetadata, ResetOrientationMakesThePresentEntriesUpright)
{
    // Covers each combination of Exif and XMP orientation being present or absent. Artist is set
    // everywhere as the entry that must come through unchanged.
    REQUIRE_TOOLS();
    TempDir dir;
    const struct {
        const char* what;
        std::vector<std::string> tags;
        const char* exif;  // exiv2 -pv's type, count and value after the reset; "" absent
        const char* xmp;   // the XMP value; "" absent
    } cases[] = {
        {"Exif and XMP turned",
         {"-Mset Exif.Image.Orientation Short 6", "-Mset Xmp.tiff.Orientation 6", "-Mset Exif.Image.Artist Someone"},
         "Short 1 1", "1"},
        {"Exif only, mirrored",
         {"-Mset Exif.Image.Orientation Short 2", "-Mset Exif.Image.Artist Someone"},
         "Short 1 1", ""},
        {"XMP only", {"-Mset Xmp.tiff.Orientation 8", "-Mset Exif.Image.Artist Someone"}, "", "1"},
        {"no orientation", {"-Mset Exif.Image.Artist Someone"}, "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string in = ReadFileBytes(MakeImage(dir, "source" + std::to_string(n) + ".jpg", c.tags));
        Stream stream = OverBytes(in);
        auto meta = NewMetadata();
        ASSERT_TRUE(meta->ReadFrom(stream.get()));
        ASSERT_TRUE(meta->ResetOrientation()) << meta->GetLastError();
        // n rises here, after the source name has used it, so source and output of a case share a
        // number.
        const std::string out = MakeImage(dir, "out" + std::to_string(n++) + ".jpg", {});
        ASSERT_TRUE(meta->WriteTo(out.c_str())) << meta->GetLastError();

        auto tags = ExifDirectoryListing(out);
        // operator[] would insert a missing key and give an empty string, so count() is asked
        // first and the map is left as it was.
        EXPECT_EQ(tags.count("Image.Orientation") ? tags["Image.Orientation"] : "", c.exif);
        EXPECT_EQ(tags["Image.Artist"], "Ascii 8 Someone");
        // -K limits the output to one key and -Pv to its bare value, so an absent property prints
        // nothing and matches "".
        EXPECT_EQ(Trim(Exiv2Tool({"-q", "-K", "Xmp.tiff.Orientation", "-Pv"}, out)), c.xmp);
    }
}

TEST(ImageMetadata, CommentAndPacketSurviveWritingAndCloning)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string target = MakeImage(dir, "target.jpg", {"-Mset Exif.Image.Make Ascii Other"});
    // An unusual mode, so that a rewritten file which merely got default permissions would be
    // noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    auto meta = NewMetadata();
    MetadataCollections& c = meta->GetCollections();
    // The contents are built in memory and were never read from a file, so the first clone and
    // write work from the collections alone.
    c.comment = "Enlarged \xC3\xA4 twice";
    c.exifData["Exif.Image.Artist"] = std::string("Someone");
    c.iptcData["Iptc.Application2.Caption"] = std::string("Hello");
    c.xmpData["Xmp.dc.creator"] = std::string("Someone");

    std::unique_ptr<qmExiv> copy(qmExiv::Clone(meta.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetCollections().comment, c.comment);
    // The copy is written but the original's collections are used for the comparison, so anything
    // lost in cloning shows up as well. The target's own Make entry must be gone.
    ASSERT_TRUE(copy->WriteTo(target.c_str())) << copy->GetLastError();

    EXPECT_EQ(Trim(Exiv2Tool({"-pc"}, target)), c.comment);
    EXPECT_EQ(ParseListing(Exiv2Tool({"-pa"}, target)), ListCollections(c, kExif | kIptc | kXmp))
        << "the file's own metadata is replaced as a whole";
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the rewritten file keeps its permissions";

    std::string bytes = ReadFileBytes(target);
    Stream stream = OverBytes(bytes);
    auto back = NewMetadata();
    ASSERT_TRUE(back->ReadFrom(stream.get()));
    EXPECT_EQ(back->GetCollections().comment, c.comment);
    const std::string packet = back->GetCollections().xmpData.xmpPacket();
    EXPECT_NE(packet.find("dc:creator"), std::string::npos);

    // A second clone, this time of an object read from a file, which carries packet text as well
    // as parsed properties; both must arrive in the copy.
    std::unique_ptr<qmExiv> again(qmExiv::Clone(back.get()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetCollections().xmpData.xmpPacket(), packet);
    EXPECT_EQ(again->GetCollections().comment, c.comment);
    EXPECT_EQ(ListCollections(again->GetCollections(), kExif | kIptc | kXmp),
              ListCollections(back->GetCollections(), kExif | kIptc | kXmp));

    // Only the metadata library's own objects can be cloned.
    class OtherMetadata : public qmMetadata {
    public:
        // Implements the whole interface with fixed answers, so that Clone has nothing but the
        // object's type to refuse it for.
        bool HasExif() const override { return false; }
        bool HasIptc() const override { return false; }
        bool HasXmp() const override { return false; }
        bool ReadFrom(IxaFile*) override { return false; }
        bool GetTagFloat(uint16_t, float*) override { return false; }
        bool GetTagShort(uint16_t, int16_t*) override { return false; }
        bool WriteTo(const char*) override { return false; }
        bool SetResolution(const qm::BasicImageInfo&) override { return false; }
        bool ResetOrientation() override { return false; }
        MetadataCollections& GetCollections() override { return m_c; }
        const std::string& GetLastError() const override { return m_error; }
        MetadataCollections m_c;
        std::string m_error;
    } other;
    // Refusal is a null result, the same for a foreign type as for a null pointer; nothing is
    // thrown.
    EXPECT_EQ(qmExiv::Clone(&other), nullptr);
    EXPECT_EQ(qmExiv::Clone(nullptr), nullptr);
}

// Each path is unsuitable in a different way. WriteTo has to give false with a reason, leave
// existing bytes alone and clean up whatever it created on the way.
TEST(ImageMetadata, WriteToFailsWithoutTouchingTheFile)
{
    REQUIRE_TOOLS();
    TempDir dir;
    auto meta = NewMetadata();
    meta->GetCollections().exifData["Exif.Image.Artist"] = std::string("Someone");

    const std::string text = dir.File("notes.jpg");
    WriteFileBytes(text, "not an image, whatever the name says");
    const std::string cut = dir.File("cut.jpg");
    std::string jpeg = ReadFileBytes(MakeImage(dir, "whole.jpg", {}));
    // The first 30 bytes still begin like a JPEG, so the format is recognised and the failure
    // comes later than for the text file.
    WriteFileBytes(cut, jpeg.substr(0, 30));
    // The folder is listed at the end, so the image that only supplied bytes must not stay in it.
    std::filesystem::remove(dir.File("whole.jpg"));
    const std::string pipe = dir.File("pipe.jpg");
    // Opening a FIFO to read waits until someone writes to it. WriteTo has to turn it away by its
    // kind, or the test would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    const struct {
        std::string path;
        const char* what;
    } cases[] = {
        {text, "unknown format"},
        {cut, "truncated JPEG"},
        {dir.File("missing.jpg"), "no such file"},
        {dir.path(), "a folder"},
        {pipe, "a FIFO"},
        {"", "no name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Asks for the file kind first, because reading the FIFO here would block just the same;
        // for paths that are no regular file the comparison below is skipped.
        std::string before = std::filesystem::is_regular_file(c.path) ? ReadFileBytes(c.path) : std::string();
        EXPECT_FALSE(meta->WriteTo(c.path.c_str()));
        EXPECT_FALSE(meta->GetLastError().empty());
        if (!before.empty()) {
            EXPECT_EQ(ReadFileBytes(c.path), before);
        }
    }
    EXPECT_FALSE(meta->WriteTo(nullptr));

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cut.jpg", "notes.jpg", "pipe.jpg"}))
        << "no temporary file is left behind";
    // The name in the listing is not enough: a regular file could have taken the FIFO's place
    // under it.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// ---- Start-up of the XMP toolkit ----------------------------------------------------------------

// Runs in a process of its own, so that the library is really used for the first time by several
// worker threads at once.
TEST(ImageMetadata, WorkerThreadsStartTheToolkitOnceAndKeepEachOthersXmp)
{
    // In the child process the test runs again from here up to EXPECT_EXIT. Code added before that
    // point must not use the library in this process, or the workers would no longer be its first
    // users. The images are made by separate tool processes and so do not count.
    REQUIRE_TOOLS();
    TempDir dir;
    // A namespace of its own makes every packet written re-register it with the toolkit.
    const std::string source = MakeImage(dir, "ns.jpg",
        {"-Mreg mn http://example.com/magnora-test/", "-Mset Xmp.mn.note Note", "-Mset Xmp.dc.title Title"});
    constexpr int kWorkers = 8;
    std::vector<std::string> targets;
    for (int i = 0; i < kWorkers; ++i)
        targets.push_back(MakeImage(dir, "out" + std::to_string(i) + ".jpg", {}));

    // The "threadsafe" style starts the test program afresh for the child instead of only forking,
    // so the child does not inherit a library that earlier tests have already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kRounds = 10;
    auto firstUseFromWorkers = [&] {
        const std::string bytes = ReadFileBytes(source);
        std::atomic<int> waiting{kWorkers};
        std::atomic<int> kept{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) {
            // i is captured by value because the loop goes on changing it while the thread runs;
            // the rest is shared by reference and outlives the threads, which are joined below.
            workers.emplace_back([&, i] {
                // One target per worker, so the threads meet inside the library and not in the
                // file system.
                const std::string& target = targets[size_t(i)];
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();  // all start together, none has used the library yet
                for (int round = 0; round < kRounds; ++round) {
                    // The stream needs writable bytes of its own, and sharing one string between
                    // the threads would mix their work.
                    std::string own = bytes;
                    Stream in = OverBytes(own);
                    std::unique_ptr<qmExiv> meta(qmExiv::Create());
                    // A failed round is skipped without being counted, which is enough to make the
                    // final sum fall short.
                    if (!meta->ReadFrom(in.get()) || !meta->WriteTo(target.c_str()))
                        continue;
                    std::string written = ReadFileBytes(target);
                    Stream back = OverBytes(written);
                    std::unique_ptr<qmExiv> check(qmExiv::Create());
                    const Exiv2::XmpData& xmp = check->GetCollections().xmpData;
                    // The read stands first in the condition, so the lookup happens only after it
                    // has filled the collections that xmp refers to.
                    if (check->ReadFrom(back.get()) && xmp.findKey(Exiv2::XmpKey("Xmp.mn.note")) != xmp.end())
                        ++kept;
                }
            });
        }
        for (auto& w : workers)
            w.join();
        // Success needs all 8 * 10 = 80 rounds to keep the property and the lock to have been used
        // at least once. _Exit ends the child at once, without running exit handlers or static
        // destructors.
        std::_Exit(kept == kWorkers * kRounds && GetXmpLockCount() > 0 ? 0 : 1);
    };
    EXPECT_EXIT(firstUseFromWorkers(), testing::ExitedWithCode(0), "");

    // In this process too (whatever ran before), writing a custom namespace goes through the lock.
    uint64_t before = GetXmpLockCount();
    std::string bytes = ReadFileBytes(source);
    Stream in = OverBytes(bytes);
    auto meta = NewMetadata();
    ASSERT_TRUE(meta->ReadFrom(in.get()));
    ASSERT_TRUE(meta->WriteTo(targets[0].c_str())) << meta->GetLastError();
    EXPECT_GT(GetXmpLockCount(), before);
}

}  // namespace
