/*
 * Tests the global codec registry with fake codecs that recognise a 4-byte magic: registration
 * order, lookup by extension, probing by content, reading an image's description, creating
 * encoders and building file dialog filters. Registration order is what the tests turn on, since
 * it decides the probing order, the index of each writable format and the order of the filter
 * entries. The registry outlives a single test, so each one clears it or uses an object that sets
 * it up, and HookRecorder shows which messages escaped.
 */
#include "image/codec_registry.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_codec.h"
#include "image/codecs/ixa_image_codec.h"

namespace {

using fake::HookRecorder;
using fake::MemoryInput;

// Stand-ins for the system's codecs, with their names and extensions; each file format recognises
// its own 4-byte magic. The host document's codec would recognise TIFF files too, were it ever probed.
enum { kPlugin, kRaw, kTiff, kPng, kJpeg, kPsd, kBmp, kTga, kGif, kPrinter, kCodecCount };

// The list is built once, on the first call, and indexed by the enum above. The rows of the table
// must therefore stay in the order of the enum, or MakeCodec<kTiff> would produce another format.
const std::vector<fake::Config>& Configs()
{
    static const std::vector<fake::Config> configs = [] {
        std::vector<fake::Config> list(kCodecCount);
        const struct {
            const char* name;
            const char* extensions;
            const char* magic;
            bool internal, canRead, canWrite;
        } table[kCodecCount] = {
            {"Plugin", "plugin", "TIFF", true, true, true},
            {"Raw", "cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2", "RAW_", false, true,
             false},
            {"TIFF - Tagged Image File Format", "tif;tiff", "TIFF", false, true, true},
            {"PNG - Portable Network Graphics", "png;ping", "PNG_", false, true, true},
            {"JPEG - JFIF Compliant", "jpg;jpeg;jpe;jfif;jif", "JPEG", false, true, true},
            {"PSD - Adobe Photoshop Document", "psd;psb", "8BPS", false, true, false},
            {"BMP - Windows Bitmap", "bmp;dib", "BM__", false, true, true},
            {"TGA - Truevision Targa", "tga;targa;tpic;vda;icb;vst", "TGA_", false, true, true},
            {"GIF - Graphics Interchange Format", "gif", "GIF8", false, true, false},
            {"Printer", "printer", "", true, false, true},
        };
        for (int i = 0; i < kCodecCount; ++i) {
            list[i].name = table[i].name;
            list[i].extensions = table[i].extensions;
            list[i].magic = table[i].magic;
            list[i].internal = table[i].internal;
            list[i].canRead = table[i].canRead;
            list[i].canWrite = table[i].canWrite;
            // Every fake codec warns when it opens a file, so a probe that is not silenced shows
            // up in the recorded warnings.
            list[i].warnOnOpen = true;
        }
        return list;
    }();
    return configs;
}

// A factory takes no arguments, so the index of the configuration has to be a template parameter.
template <int N>
FormatCodec* MakeCodec()
{
    return new fake::Codec(Configs()[N]);
}

// The registry as the application builds it, with stand-ins for the formats still to come.
class FullRegistry {
public:
    // Clears whatever is registered first, so that the order below is the complete order. The
    // host's codec comes first and IxaImage last, with the printer just before it.
    FullRegistry()
    {
        UnregisterCodecs();
        RegisterCodec(MakeCodec<kPlugin>);
        RegisterCodec(MakeCodec<kRaw>);
        RegisterCodec(MakeCodec<kTiff>);
        RegisterCodec(MakeCodec<kPng>);
        RegisterCodec(MakeCodec<kJpeg>);
        RegisterCodec(MakeCodec<kPsd>);
        RegisterCodec(MakeCodec<kBmp>);
        RegisterCodec(MakeCodec<kTga>);
        RegisterCodec(MakeCodec<kGif>);
        RegisterCodec(MakeCodec<kPrinter>);
        RegisterCodec(IxaImageCodec::Create);
    }
    ~FullRegistry() { UnregisterCodecs(); }
};

std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    // The name is copied into a std::string at once, because the string GetName returns may be a
    // temporary.
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i)
        names.push_back(CodecRegistry[i]->GetName().c_str());
    return names;
}

TEST(CodecRegistry, StartUpOrderWithAndWithoutThePrinter)
{
    // The file formats built so far sit between the host document and the printer, in probing order.
    const std::vector<std::string> probingOrder = {
        "Raw", "TIFF - Tagged Image File Format", "PNG - Portable Network Graphics", "JPEG - JFIF Compliant",
        "PSD - Adobe Photoshop Document", "BMP - Windows Bitmap", "TGA - Truevision Targa",
        "GIF - Graphics Interchange Format"};
    const struct {
        const char* what;
        CodecFactory printer;
    } cases[] = {
        {"printing supplied its codec", MakeCodec<kPrinter>},
        {"no printing subsystem", nullptr},
    };
    for (const auto& c : cases) {
        UnregisterCodecs();
        // The printer factory has to be set before RegisterImageCodecs runs, which places the
        // printer's codec after the file formats, or leaves it out when the factory is null.
        SetPrinterCodecFactory(c.printer);
        EXPECT_TRUE(RegisterCodec(MakeCodec<kPlugin>));
        RegisterImageCodecs();
        EXPECT_TRUE(RegisterCodec(IxaImageCodec::Create));
        EXPECT_EQ(GetPrinterCodecFactory(), c.printer);

        std::vector<std::string> names = RegisteredNames();
        // The host's codec and IxaImage are stripped from the two ends below, which needs at least
        // two names.
        ASSERT_GE(names.size(), 2u) << c.what;
        EXPECT_EQ(names.front(), "Plugin") << c.what;
        EXPECT_EQ(names.back(), "IxaImage") << c.what;
        names.erase(names.begin());
        names.pop_back();
        if (c.printer) {
            ASSERT_FALSE(names.empty()) << c.what;
            EXPECT_EQ(names.back(), "Printer") << c.what;
            names.pop_back();
        }
        // The expected list is the probing order reduced to the names that are registered. A
        // format that is absent is accepted, but a wrong order, an unknown name or a duplicate
        // makes the lists differ: TIFF registered twice would appear twice in the names and once
        // here.
        std::vector<std::string> expected;
        for (const std::string& name : probingOrder) {
            if (std::find(names.begin(), names.end(), name) != names.end())
                expected.push_back(name);
        }
        EXPECT_EQ(names, expected) << c.what;
    }
    // The factory is global and UnregisterCodecs is not what resets it, so it is cleared here for
    // the tests that follow.
    SetPrinterCodecFactory(nullptr);
    EXPECT_FALSE(RegisterCodec(nullptr));
    // A factory that yields no codec is refused just like a null factory.
    EXPECT_FALSE(RegisterCodec([]() -> FormatCodec* { return nullptr; }));
    UnregisterCodecs();
    EXPECT_TRUE(CodecRegistry.IsEmpty());
    EXPECT_EQ(FindCodecByExtension("plugin"), nullptr);
}

TEST(CodecRegistry, FindCodecByExtension)
{
    FullRegistry registry;
    // Matching ignores case but needs the whole extension without its dot: "ti" does not match as
    // the start of "tif", and ".tif" finds nothing. Empty and null extensions find no codec.
    const struct {
        const char* extension;
        const char* name;  // null: none
    } cases[] = {
        {"TIF", "TIFF - Tagged Image File Format"},
        {"tiff", "TIFF - Tagged Image File Format"},
        {"Jpe", "JPEG - JFIF Compliant"},
        {"rw2", "Raw"},
        {"plugin", "Plugin"},
        {"printer", "Printer"},
        {"IXAIMAGE", "IxaImage"},
        {".tif", nullptr},
        {"ti", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const FormatCodec* codec = FindCodecByExtension(c.extension);
        // Building a std::string from a null pointer is undefined, so the null case gets a
        // printable text.
        const std::string shown = c.extension ? c.extension : "(null)";
        if (!c.name) {
            EXPECT_EQ(codec, nullptr) << shown;
            continue;
        }
        ASSERT_NE(codec, nullptr) << shown;
        EXPECT_STREQ(codec->GetName(), c.name) << shown;
    }
}

TEST(CodecRegistry, ProbingFollowsRegistrationOrderSkipsInternalCodecsAndStaysQuiet)
{
    FullRegistry registry;
    HookRecorder hooks;
    const struct {
        const char* what;
        std::string magic;
        const char* name;
    } cases[] = {
        {"TIFF, which the host codec would also take", "TIFF", "TIFF - Tagged Image File Format"},
        {"PNG", "PNG_", "PNG - Portable Network Graphics"},
        {"GIF, probed last", "GIF8", "GIF - Graphics Interchange Format"},
        {"camera raw, probed first", "RAW_", "Raw"},
        {"nobody's", "????", nullptr},
        {"empty file", "", nullptr},
    };
    for (const auto& c : cases) {
        // Two foreign bytes precede the image, and probing starts behind them at offset 2. This
        // shows that a probe reads from the current position and returns there, not to the start
        // of the file.
        const std::string bytes = c.magic.empty() ? std::string("ab") : "ab" + fake::MakeFile(c.magic, 2, 2, 20);
        MemoryInput input(bytes);
        input.get()->Seek(2, IxaFile::kSeekStart);
        const FormatCodec* codec = FindCodecForFile(input.get());
        EXPECT_EQ(input.get()->Tell(), 2) << c.what;
        if (c.name) {
            ASSERT_NE(codec, nullptr) << c.what;
            EXPECT_STREQ(codec->GetName(), c.name) << c.what;
        } else {
            EXPECT_EQ(codec, nullptr) << c.what;
            // Opening a decoder for an unrecognised file also gives null and puts the position
            // back.
            EXPECT_EQ(OpenDecoderForFile(input.get()), nullptr) << c.what;
            EXPECT_EQ(input.get()->Tell(), 2) << c.what;
        }
    }
    // Every probe raised "Unknown header" or a warning inside, and none of it came out.
    EXPECT_TRUE(HookRecorder::Errors().empty());
    EXPECT_TRUE(HookRecorder::Warnings().empty());
    EXPECT_EQ(FindCodecForFile(nullptr), nullptr);
}

TEST(CodecRegistry, ReadImageInfoReadsTheDescriptionOnlyAndReports)
{
    FullRegistry registry;
    HookRecorder hooks;
    // With an empty or null extension the codec is found by content, and a failed search reports
    // nothing. A given extension decides alone: PNG data called "tif" goes to the TIFF codec and
    // fails with its error, and "xyz" fails although the content is TIFF, because there is no fall
    // back to probing.
    const struct {
        const char* what;
        std::string bytes;
        const char* extension;
        bool ok;
        std::vector<std::string> errors;
    } cases[] = {
        {"by content", fake::MakeFile("PNG_", 7, 5, 22), "", true, {}},
        {"by extension", fake::MakeFile("JPEG", 7, 5, 22), "JPG", true, {}},
        {"extension and content disagree", fake::MakeFile("PNG_", 7, 5, 22), "tif", false, {"Unknown header"}},
        {"damaged: cut after the magic", "TIFF", "tiff", false, {"File truncated"}},
        {"nobody's", fake::MakeFile("????", 7, 5, 22), nullptr, false, {}},
        {"the printer has no decoder", fake::MakeFile("TIFF", 7, 5, 22), "printer", false, {}},
        {"unknown extension", fake::MakeFile("TIFF", 7, 5, 22), "xyz", false, {}},
    };
    for (const auto& c : cases) {
        // The recorder accumulates messages, so both lists are emptied before each case.
        HookRecorder::Errors().clear();
        HookRecorder::Warnings().clear();
        MemoryInput input(c.bytes);
        qm::ImageInfo info;
        EXPECT_EQ(ReadImageInfo(input.get(), info, FormatDecoder::kOpenInfo, c.extension), c.ok) << c.what;
        EXPECT_EQ(input.get()->Tell(), 0) << c.what;
        EXPECT_EQ(HookRecorder::Errors(), c.errors) << c.what;
        // Exactly one warning is expected even for the case found by content: the openings made
        // while probing are silenced, and only the real one reports.
        if (c.ok) {
            EXPECT_EQ(info.GetWidth(), 7) << c.what;
            EXPECT_EQ(info.GetHeight(), 5) << c.what;
            EXPECT_TRUE(info.GetPixelFormat().HasId(PixelLayoutBGRA8)) << c.what;
            // Messages are reported as usual outside probing.
            EXPECT_EQ(HookRecorder::Warnings(), std::vector<std::string>{"Fake warning"}) << c.what;
        } else {
            // A failed read must leave the fresh description without a size.
            EXPECT_EQ(info.GetWidth(), 0) << c.what;
        }
    }
}

TEST(CodecRegistry, EncodersByExtension)
{
    FullRegistry registry;
    const struct {
        const char* extension;
        bool hasEncoder;
    } cases[] = {{"tif", true}, {"PNG", true}, {"gif", false}, {"psd", false}, {"printer", true},
                 {"ixaimage", true}, {"xyz", false}, {"", false}};
    for (const auto& c : cases) {
        FormatEncoder* encoder = CreateEncoderByExtension(c.extension);
        EXPECT_EQ(encoder != nullptr, c.hasEncoder) << c.extension;
        // A new encoder is in the failed state until it is begun; without an encoder the
        // comparison holds trivially.
        EXPECT_EQ(encoder ? encoder->GetState() : FormatBase::kStateFailed, FormatBase::kStateFailed);
        EXPECT_EQ(EncoderAcceptsAnySize(c.extension), c.hasEncoder) << c.extension;
        // Takes the address of the pointer so that it can clear it, and is also called here with a
        // null encoder.
        DeleteFormatBase(&encoder);
        EXPECT_EQ(encoder, nullptr);
    }
}

// The index counts only the codecs that can write and are not internal, in registration order.
// Raw, PSD and GIF are skipped, so BMP, registered seventh, has index 3.
TEST(CodecRegistry, WritableFormatsByIndexAndExtension)
{
    FullRegistry registry;
    const struct {
        // Both 5, one past the last writable format, and -1 give the host's "plugin" extension.
        int index;
        const char* extension;
    } byIndex[] = {{0, "tif"}, {1, "png"}, {2, "jpg"}, {3, "bmp"}, {4, "tga"}, {5, "plugin"}, {-1, "plugin"}};
    for (const auto& c : byIndex)
        EXPECT_STREQ(GetWritableExtension(c.index), c.extension) << c.index;
    // Any extension of a format leads to its index, so "vst" gives 4 for TGA. The two functions
    // are not inverses for the host's codec: -1 gives "plugin", and "plugin" gives -1.
    const struct {
        const char* extension;
        int index;
    } byExtension[] = {{"TIFF", 0}, {"jpeg", 2}, {"vst", 4}, {"gif", -1}, {"printer", -1}, {"ixaimage", -1},
                       {"plugin", -1}, {"", -1}};
    for (const auto& c : byExtension)
        EXPECT_EQ(GetWritableIndex(c.extension), c.index) << c.extension;

    // With nothing registered the result is an empty string, not "plugin".
    UnregisterCodecs();
    EXPECT_STREQ(GetWritableExtension(0), "");
}

TEST(CodecRegistry, SaveFilterListsTheWritableFileFormatsInOrder)
{
    FullRegistry registry;
    // When a format lists several extensions, its pattern part ends with the first one repeated,
    // as in "*.tif;*.tiff;*.tif". The description in parentheses does not repeat it.
    EXPECT_STREQ(GetSaveFileFilter(),
                 "TIFF - Tagged Image File Format (*.tif;*.tiff)|*.tif;*.tiff;*.tif|"
                 "PNG - Portable Network Graphics (*.png;*.ping)|*.png;*.ping;*.png|"
                 "JPEG - JFIF Compliant (*.jpg;*.jpeg;*.jpe;*.jfif;*.jif)|*.jpg;*.jpeg;*.jpe;*.jfif;*.jif;*.jpg|"
                 "BMP - Windows Bitmap (*.bmp;*.dib)|*.bmp;*.dib;*.bmp|"
                 "TGA - Truevision Targa (*.tga;*.targa;*.tpic;*.vda;*.icb;*.vst)|"
                 "*.tga;*.targa;*.tpic;*.vda;*.icb;*.vst;*.tga");
    // With only first extensions wanted, each format has a single pattern and nothing is repeated.
    EXPECT_STREQ(BuildFileFilter(false, "", true),
                 "TIFF - Tagged Image File Format (*.tif)|*.tif|PNG - Portable Network Graphics (*.png)|*.png|"
                 "JPEG - JFIF Compliant (*.jpg)|*.jpg|BMP - Windows Bitmap (*.bmp)|*.bmp|"
                 "TGA - Truevision Targa (*.tga)|*.tga");

    // A filter for reading also covers the formats that cannot write, and it is framed by a
    // combined entry in front and "All Files" at the end.
    const string reading = BuildFileFilter(true, "", false);
    const std::string text = reading.c_str();
    const std::string allPatterns =
        "*.cr2;*.crw;*.dcr;*.dcs;*.dng;*.drf;*.erf;*.kdc;*.mos;*.mrw;*.nef;*.nrw;*.orf;*.pef;*.ptx;*.raf;*.raw;"
        "*.rw2;*.tif;*.tiff;*.png;*.ping;*.jpg;*.jpeg;*.jpe;*.jfif;*.jif;*.psd;*.psb;*.bmp;*.dib;*.tga;*.targa;"
        "*.tpic;*.vda;*.icb;*.vst;*.gif";
    // rfind with position 0 can only match at the start, so this tests the prefix. The combined
    // entry lists each extension once, without the repeated first one.
    EXPECT_EQ(text.rfind("All Formats (" + allPatterns + ")|" + allPatterns + "|Raw (", 0), 0u) << text;
    EXPECT_NE(text.find("|GIF - Graphics Interchange Format (*.gif)|*.gif|All Files (*.*)|*.*"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("plugin"), std::string::npos);
    // Leaving off the first letter catches both "Printer" and "printer".
    EXPECT_EQ(text.find("rinter"), std::string::npos);
}

TEST(CodecRegistry, ReadingFilterTexts)
{
    fake::ScopedRegistry registry;
    // An empty or null label gives "All Formats (%s)", and the %s of a label is replaced by the
    // combined patterns. Without readable file formats the combined entry stays, with empty
    // patterns.
    const struct {
        const char* what;
        std::vector<int> codecs;
        const char* label;
        bool firstOnly;
        const char* filter;
    } cases[] = {
        {"empty registry", {}, "", false, "All Formats ()||All Files (*.*)|*.*"},
        {"internal codecs leave no trace", {kPlugin, kPrinter}, nullptr, false, "All Formats ()||All Files (*.*)|*.*"},
        {"two formats",
         {kPlugin, kTiff, kGif, kPrinter},
         "",
         false,
         "All Formats (*.tif;*.tiff;*.gif)|*.tif;*.tiff;*.gif|"
         "TIFF - Tagged Image File Format (*.tif;*.tiff)|*.tif;*.tiff;*.tif|"
         "GIF - Graphics Interchange Format (*.gif)|*.gif|All Files (*.*)|*.*"},
        {"own label, first extensions only",
         {kTiff, kGif},
         "Pictures [%s]",
         true,
         "Pictures [*.tif;*.gif]|*.tif;*.gif|TIFF - Tagged Image File Format (*.tif)|*.tif|"
         "GIF - Graphics Interchange Format (*.gif)|*.gif|All Files (*.*)|*.*"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty registry, so that only its own codecs appear in the
        // filter, in the order listed.
        UnregisterCodecs();
        for (int index : c.codecs)
            registry.Add(Configs()[index]);
        EXPECT_STREQ(BuildFileFilter(true, c.label, c.firstOnly), c.filter) << c.what;
    }
}

}  // namespace
