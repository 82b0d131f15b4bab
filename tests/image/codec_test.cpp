/*
 * Exercises the shared decoder and encoder classes through a fake codec, which takes its behaviour
 * from a fake::Config and counts calls in a fake::Calls. Decoding tests hold an OpenedDecoder over
 * bytes in memory, take it from attached to open and on to closed or failed, and compare rows with
 * fake::PatternByte. Encoding tests start an encoder on a file, write rows and end it; those using
 * EncodeRun clear run.file when the encoder takes over closing. Messages arrive through hooks, so
 * a HookRecorder has to exist before the call whose messages are read from its static lists.
 */
#include "image/codec.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "fake_codec.h"
#include "icc_test_profiles.h"
#include "foundation/byte_streams.h"
#include "foundation/text_list.h"
#include "image/codec_hooks.h"
#include "support/scripted_file.h"

namespace {

using fake::HookRecorder;
using fake::MemoryInput;
using testsupport::ScriptedFile;

// A decoder attached to a fake file, ended and deleted with the object.
struct OpenedDecoder {
    // The members are initialised in the order they are declared, so codec and input both exist
    // when the body asks for a decoder. The decoder is attached but not started; a test calls
    // StartDecoding() itself.
    OpenedDecoder(const fake::Config& config, const std::string& bytes) : codec(config), input(bytes)
    {
        decoder = codec.OpenDecoder(input.get());
    }
    // A destructor's body runs before the members are destroyed, so the decoder goes while the
    // codec and the input it reads from still exist.
    ~OpenedDecoder() { DeleteDecoder(&decoder); }
    fake::Codec codec;
    MemoryInput input;
    // Owned by this object. It is null when the codec cannot read, which is why the first test
    // asserts on it before use.
    FormatDecoder* decoder;
};

TEST(FormatDecoder, StartsReadsEveryRowAndStopsAfterTheLast)
{
    fake::Calls calls;
    fake::Config config;
    config.calls = &calls;
    // The arguments are the magic, width, height and pixel format id: an image 5 wide and 3 high
    // in format 20, the same layout as the PixelLayoutBGR8 row below.
    OpenedDecoder d(config, fake::MakeFile("FAKE", 5, 3, 20));
    ASSERT_NE(d.decoder, nullptr);
    EXPECT_EQ(d.decoder->GetState(), FormatBase::kStateAttached);

    ASSERT_TRUE(d.decoder->StartDecoding());
    EXPECT_EQ(d.decoder->GetState(), FormatBase::kStateOpen);
    // Comparing the whole list shows two things: the codec was opened a single time, and it was
    // opened for reading rows.
    EXPECT_EQ(calls.openFlags, std::vector<int>{FormatDecoder::kOpenRows});
    const qm::ImageInfo& info = *d.decoder->GetImageInfo();
    EXPECT_EQ(info.GetWidth(), 5);
    EXPECT_EQ(info.GetHeight(), 3);
    EXPECT_DOUBLE_EQ(info.GetXResolution(), 118.0);
    EXPECT_EQ(info.GetXResolutionUnit(), UnitPixelsPerCm);
    EXPECT_EQ(info.GetYResolutionUnit(), UnitPixelsPerInch);  // unit 11 keeps the default unit

    PixelRow row(5, PixelFormat(PixelLayoutBGR8));
    for (int y = 0; y < 3; ++y) {
        ASSERT_TRUE(d.decoder->ReadLine(row)) << y;
        // Byte 4 is the middle byte of the second pixel (3 * 1 + 1), so a row shifted by a byte or
        // taken from another y would show up.
        EXPECT_EQ(row.GetData()[4], fake::PatternByte(y, 4)) << y;
    }
    EXPECT_FALSE(d.decoder->ReadLine(row));
    EXPECT_EQ(d.decoder->GetRowIndex(), 3);  // nothing read, the index stays

    d.decoder->EndDecoding();
    EXPECT_EQ(d.decoder->GetState(), FormatBase::kStateClosed);
    EXPECT_EQ(d.decoder->GetImageInfo(), nullptr);
    // Ending twice is allowed. The second call finds the decoder closed and must not close the
    // codec again, so the count below stays at 1.
    d.decoder->EndDecoding();
    EXPECT_EQ(calls.closes, 1);
}

TEST(FormatDecoder, AFailedReadStillAdvancesTheRowIndex)
{
    HookRecorder hooks;
    fake::Config config;
    // The last argument makes the row with index 1 fail. The three calls therefore give true,
    // false, true: the failure uses up its row, the index becomes 2, and the next call reads the
    // last row.
    OpenedDecoder d(config, fake::MakeFile("FAKE", 4, 3, 20, 1));
    ASSERT_TRUE(d.decoder->StartDecoding());
    PixelRow row(4, PixelFormat(PixelLayoutBGR8));
    EXPECT_TRUE(d.decoder->ReadLine(row));
    EXPECT_FALSE(d.decoder->ReadLine(row));
    EXPECT_EQ(d.decoder->GetRowIndex(), 2);
    EXPECT_TRUE(d.decoder->ReadLine(row));
    EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"File truncated"});
}

TEST(FormatDecoder, ConvertsToTheCallersRowFormat)
{
    fake::Config config;
    // Two rows are needed because each ReadLine() consumes one: the first goes to the
    // byte-swapping case, the second to the general conversion.
    OpenedDecoder d(config, fake::MakeFile("FAKE", 4, 2, 20));
    ASSERT_TRUE(d.decoder->StartDecoding());

    // 24 bit RGB (bytes B, G, R) asked as 24 bit BGR (bytes R, G, B): each pixel's bytes swapped.
    PixelRow bgr(4, PixelFormat(PixelLayoutRGB8));
    ASSERT_TRUE(d.decoder->ReadLine(bgr));
    for (int x = 0; x < 4; ++x) {
        // For x = 1 the caller's byte 3 must hold file byte 5, and its byte 5 must hold file byte
        // 3. The middle byte keeps its place and is not compared.
        EXPECT_EQ(bgr.GetData()[3 * x], fake::PatternByte(0, 3 * x + 2)) << x;
        EXPECT_EQ(bgr.GetData()[3 * x + 2], fake::PatternByte(0, 3 * x)) << x;
    }
    // Any other format goes through the line conversion; 32 bit ARGB comes out opaque.
    PixelRow argb(4, PixelFormat(PixelLayoutBGRA8));
    ASSERT_TRUE(d.decoder->ReadLine(argb));
    // This was the second read, so the pattern comes from row 1. The blue byte stays first, and
    // byte 3 is the alpha that the file does not have.
    EXPECT_EQ(argb.GetData()[0], fake::PatternByte(1, 0));
    EXPECT_EQ(argb.GetData()[3], 0xFF);
}

TEST(FormatDecoder, PalettedRowsAreExpandedThroughTheFilesPalette)
{
    fake::Config config;
    OpenedDecoder d(config, fake::MakeFile("FAKE", 3, 1, 5));
    ASSERT_TRUE(d.decoder->StartDecoding());
    PixelRow argb(3, PixelFormat(PixelLayoutBGRA8));
    ASSERT_TRUE(d.decoder->ReadLine(argb));
    // Read as one 32-bit number on a little-endian machine, a pixel has its alpha in the top byte,
    // so one comparison covers the four channels. An index of 0x12 must become 0x80121212, which
    // shows that the palette's alpha of 0x80 is kept rather than forced to opaque.
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(argb.GetData());
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(pixels[x], 0x80000000u | fake::PatternByte(0, x) * 0x010101u) << x;
}

TEST(FormatDecoder, ACallersRowNarrowerThanTheImageGetsOnlyItsOwnPixels)
{
    fake::Config config;
    // A row of the file takes 64 * 3 = 192 bytes, far more than the 12 bytes the caller provides.
    OpenedDecoder d(config, fake::MakeFile("FAKE", 64, 1, 20));
    ASSERT_TRUE(d.decoder->StartDecoding());
    // Same format, but 4 pixels: the read goes through the decoder's row and copies what fits; the
    // sanitizers would catch a write past the caller's 12 bytes.
    PixelRow narrow(4, PixelFormat(PixelLayoutBGR8));
    ASSERT_TRUE(d.decoder->ReadLine(narrow));
    // Byte 11 is the last one of the caller's four pixels, so the copy has to reach the end of the
    // row as well as stop there.
    EXPECT_EQ(narrow.GetData()[11], fake::PatternByte(0, 11));
}

TEST(FormatDecoder, StartRefusesImpossibleSizesButNotLargeImagesReadRowByRow)
{
    // The first case needs 8,000,000 bytes a row but 8,000,000,000,000 for the whole image, so it
    // can start just because rows are read singly. In the last case one row alone would need
    // 0x7FFFFFFF * 8 bytes, about 17 GB, and the start has to refuse it.
    const struct {
        const char* what;
        int32_t width, height, formatId;
        bool starts;
        const char* message;
    } cases[] = {
        {"a million pixels a side, RGBA 16", 1000000, 1000000, 27, true, nullptr},
        {"zero width", 0, 10, 20, false, "Unknown header"},
        {"negative height", 10, -5, 20, false, "Unknown header"},
        {"no pixel format", 10, 10, 0, false, "Unknown header"},
        {"a row beyond any buffer", 0x7FFFFFFF, 1, 27, false, "Not enough memory for the image"},
    };
    for (const auto& c : cases) {
        // The recorder and the counters are made anew for each case, since a refusal is expected
        // to leave exactly one message and one close.
        HookRecorder hooks;
        fake::Calls calls;
        fake::Config config;
        config.calls = &calls;
        OpenedDecoder d(config, fake::MakeFile("FAKE", c.width, c.height, c.formatId));
        EXPECT_EQ(d.decoder->StartDecoding(), c.starts) << c.what;
        if (c.starts) {
            // One row is enough to show that decoding works; reading the million rows would add
            // nothing but time.
            PixelRow row(c.width, PixelFormat(c.formatId));
            EXPECT_TRUE(d.decoder->ReadLine(row)) << c.what;
        } else {
            EXPECT_EQ(d.decoder->GetState(), FormatBase::kStateFailed) << c.what;
            // The codec is closed by the failed start itself, before the decoder is deleted.
            EXPECT_EQ(calls.closes, 1) << c.what;
            // Only refused cases get here, so the null message of the case that starts is not
            // turned into a std::string.
            EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{c.message}) << c.what;
        }
    }
}

TEST(FormatDecoder, ProbeIsSilentAndKeepsThePosition)
{
    HookRecorder hooks;
    fake::Config config;
    // Makes the fake codec warn while it is being opened, so there is a message for Probe() to
    // hold back.
    config.warnOnOpen = true;
    const struct {
        const char* what;
        std::string bytes;
        bool recognised;
    } cases[] = {
        {"own file", "xx" + fake::MakeFile("FAKE", 2, 2, 20), true},
        {"wrong magic", "xx" + fake::MakeFile("JUNK", 2, 2, 20), false},
        {"cut short", "xxFAKE", false},
    };
    for (const auto& c : cases) {
        OpenedDecoder d(config, c.bytes);
        // Skips the two leading x bytes. The magic is then at the current position and not at the
        // start of the file, so Probe() has to look from where the file stands and return there.
        d.input.get()->Seek(2, IxaFile::kSeekStart);
        EXPECT_EQ(d.decoder->Probe(), c.recognised) << c.what;
        EXPECT_EQ(d.input.get()->Tell(), 2) << c.what;
        // Probing is silent, yet reporting must be on again afterwards, whether the file was
        // recognised or not.
        EXPECT_TRUE(d.decoder->GetReportErrors()) << c.what;
        EXPECT_EQ(d.decoder->GetImageInfo(), nullptr) << c.what;
    }
    // The recorder lives outside the loop, so these two lists cover the three cases together.
    EXPECT_TRUE(HookRecorder::Errors().empty());
    EXPECT_TRUE(HookRecorder::Warnings().empty());
}

TEST(FormatDecoder, SetImageInfoDefaultsResolutionAndAlphaKind)
{
    // The using declarations make the inherited constructors and SetImageInfo() available here, so
    // the test can call the latter directly without a file or a start.
    struct Probe : fake::Decoder {
        using fake::Decoder::Decoder;
        using FormatDecoder::SetImageInfo;
    };
    fake::Config config;
    Probe decoder(config);
    decoder.SetImageInfo(3, 4, PixelFormat(PixelLayoutBGRA8));  // no description yet: nothing happens
    decoder.ResetImageInfo();
    decoder.SetImageInfo(3, 4, PixelFormat(PixelLayoutBGRA8));
    // The reference is taken once and read again after SetImageInfoAndDpi(), so the test relies on
    // that call updating the same description in place.
    const qm::ImageInfo& info = *decoder.GetImageInfo();
    EXPECT_EQ(info.GetAlphaKind(), qm::ImageInfo::kAlphaUnassociated);
    EXPECT_DOUBLE_EQ(info.GetXResolution(), 96.0);
    EXPECT_DOUBLE_EQ(info.GetYResolution(), 96.0);
    // The two resolutions differ so that a mix-up of x and y would be noticed. The new format has
    // no alpha, which is what makes the check of the alpha kind below worthwhile.
    decoder.SetImageInfoAndDpi(3, 4, PixelFormat(PixelLayoutBGR8), 300.0, 150.0);
    EXPECT_DOUBLE_EQ(info.GetXResolutionDpi(), 300.0);
    EXPECT_DOUBLE_EQ(info.GetYResolutionDpi(), 150.0);
    EXPECT_EQ(info.GetAlphaKind(), qm::ImageInfo::kAlphaUnassociated);  // once set, it stays
}

// ---- Encoders --------------------------------------------------------------------------------------

struct EncodeRun {
    explicit EncodeRun(const fake::Config& config) : codec(config), file(MemFile::New())
    {
        encoder = codec.CreateEncoder();
    }
    // Deletes the encoder first, then closes the file if it is still set. A test whose encoder
    // closes the file, by ending or by refusing to start, must set file to null, or it would be
    // closed a second time here.
    ~EncodeRun()
    {
        delete encoder;
        if (file)
            file->Close();
    }
    // The encoder closes the file at its end; the test keeps a copy of what was written first.
    bool Start(int width, int height, PixelFormat format)
    {
        // This description ends with the call, while tests go on reading the encoder's
        // GetImageInfo(). The scales 2.0 and 3.0 differ so that swapped arguments would show.
        qm::ImageInfo info;
        info.Set(width, height, format, 72, 72);
        return encoder->StartEncoding(file, info, 2.0, 3.0);
    }
    fake::Codec codec;
    MemFile* file;
    FormatEncoder* encoder;
};

TEST(FormatEncoder, EncodesRowsInTheChosenFormatAndEndsOnce)
{
    fake::Calls calls;
    fake::Config config;
    config.calls = &calls;
    EncodeRun run(config);
    // Bytes R, G, B wanted; the encoder writes only PixelLayoutBGR8 or PixelLayoutBGRA8.
    ASSERT_TRUE(run.Start(2, 2, PixelFormat(PixelLayoutRGB8)));
    EXPECT_EQ(run.encoder->GetState(), FormatBase::kStateOpen);
    EXPECT_TRUE(run.encoder->GetImageInfo()->GetPixelFormat().HasId(PixelLayoutBGR8));
    EXPECT_DOUBLE_EQ(run.encoder->GetHorizontalScale(), 2.0);
    EXPECT_DOUBLE_EQ(run.encoder->GetVerticalScale(), 3.0);

    uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};  // R, G, B of two pixels
    PixelRow row(2, PixelFormat(PixelLayoutRGB8), pixels);
    // IsLastLine() speaks of the row about to be written: false before the first of two rows, true
    // once one row is out.
    EXPECT_FALSE(run.encoder->IsLastLine());
    ASSERT_TRUE(run.encoder->WriteLine(row));
    EXPECT_TRUE(run.encoder->IsLastLine());
    ASSERT_TRUE(run.encoder->WriteLine(row));
    EXPECT_FALSE(run.encoder->WriteLine(row));  // past the last row
    EXPECT_EQ(calls.rowsWritten, 2);
    // The bytes are copied now because EndEncoding() closes the file and they could not be read
    // afterwards.
    const std::string written(reinterpret_cast<const char*>(run.file->GetData()), size_t(run.file->Length()));
    // Four header bytes and two rows of six make 16. The pixels 1 2 3 and 4 5 6 arrive as 3 2 1
    // and 6 5 4, so the encoder reversed the channels, and the refused third row left nothing.
    EXPECT_EQ(written, std::string("HEAD\3\2\1\6\5\4\3\2\1\6\5\4", 16));

    run.file = nullptr;  // the encoder closes it
    EXPECT_TRUE(run.encoder->EndEncoding(true));
    EXPECT_EQ(run.encoder->GetState(), FormatBase::kStateClosed);
    EXPECT_EQ(run.encoder->GetFile(), nullptr);
    EXPECT_EQ(run.encoder->GetImageInfo(), nullptr);
    // A second end still succeeds. It runs the finish step again but not the close, hence the
    // counts 2 and 1 below.
    EXPECT_TRUE(run.encoder->EndEncoding(true));
    EXPECT_EQ(calls.finishes, 2);
    EXPECT_EQ(calls.closes, 1);
}

TEST(FormatEncoder, LimitedEncodersRefuseSidesAbove65500)
{
    // 65500 itself is still accepted, and one side above it is enough for a refusal. With anySize
    // set the limit does not apply. No rows are written, so the large sizes cost no memory here.
    const struct {
        int width, height;
        bool anySize;
        bool starts;
    } cases[] = {
        {65500, 65500, false, true},
        {65501, 10, false, false},
        {10, 65501, false, false},
        {70000, 70000, true, true},
    };
    for (const auto& c : cases) {
        HookRecorder hooks;
        fake::Calls calls;
        fake::Config config;
        config.calls = &calls;
        config.anySize = c.anySize;
        EncodeRun run(config);
        EXPECT_EQ(run.Start(c.width, c.height, PixelFormat(PixelLayoutBGR8)), c.starts) << c.width << "x" << c.height;
        if (!c.starts) {
            EXPECT_EQ(run.encoder->GetFile(), nullptr);  // closed by the refusal
            run.file = nullptr;
            EXPECT_EQ(run.encoder->GetState(), FormatBase::kStateFailed);
            // The size is checked before the codec's begin step, so a refused image does not even
            // get a header.
            EXPECT_EQ(calls.begins, 0);
            EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"Image is too large for image format"});
        } else {
            EXPECT_TRUE(HookRecorder::Errors().empty());
        }
    }
}

// A failed encoder releases its library state (Close runs) but never finishes the file.
TEST(FormatEncoder, AFailedEncoderIsCleanedUpWithoutFinishingTheFile)
{
    // A failWriteAt of -1 lets the writes succeed, and 1 fails the row with index 1. The finishes
    // column is 1 just for the case in which finishing is itself the step that fails.
    const struct {
        const char* what;
        bool beginResult;
        int failWriteAt;
        bool finishResult;
        int rowsBeforeEnd;
        int finishes;
    } cases[] = {
        {"header failed", false, -1, true, 0, 0},
        {"second row failed", true, 1, true, 2, 0},
        {"finish failed", true, -1, false, 2, 1},
    };
    for (const auto& c : cases) {
        HookRecorder hooks;
        fake::Calls calls;
        fake::Config config;
        config.calls = &calls;
        config.beginResult = c.beginResult;
        config.failWriteAt = c.failWriteAt;
        config.finishResult = c.finishResult;
        EncodeRun run(config);
        const bool started = run.Start(2, 2, PixelFormat(PixelLayoutBGR8));
        EXPECT_EQ(started, c.beginResult) << c.what;
        uint8_t pixels[6] = {};
        PixelRow row(2, PixelFormat(PixelLayoutBGR8), pixels);
        // If the header failed, started is false and no row is offered.
        for (int i = 0; started && i < c.rowsBeforeEnd; ++i)
            run.encoder->WriteLine(row);
        run.file = nullptr;
        // Both calls must return false. The second must not finish, close or report again, which
        // the counts and the single message below confirm.
        EXPECT_FALSE(run.encoder->EndEncoding(true)) << c.what;
        EXPECT_FALSE(run.encoder->EndEncoding(true)) << c.what;
        EXPECT_EQ(run.encoder->GetState(), FormatBase::kStateFailed) << c.what;
        EXPECT_EQ(run.encoder->GetFile(), nullptr) << c.what;
        EXPECT_EQ(calls.finishes, c.finishes) << c.what;
        EXPECT_EQ(calls.closes, 1) << c.what;
        EXPECT_EQ(calls.closesAfterFailure, 1) << c.what;
        // A failed encoder keeps its description until it is deleted.
        EXPECT_NE(run.encoder->GetImageInfo(), nullptr) << c.what;
        EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"File write error"}) << c.what;
        // Nothing more is written after the failure.
        EXPECT_FALSE(run.encoder->WriteLine(row)) << c.what;
    }
}

TEST(FormatEncoder, ARowNarrowerThanTheImageFailsTheEncoder)
{
    HookRecorder hooks;
    fake::Config config;
    EncodeRun run(config);
    // The format is the same on both sides, so the width is the sole reason to fail: the image
    // needs 8 pixels a row and the row below holds 2.
    ASSERT_TRUE(run.Start(8, 1, PixelFormat(PixelLayoutBGR8)));
    run.file = nullptr;
    uint8_t pixels[6] = {};
    PixelRow row(2, PixelFormat(PixelLayoutBGR8), pixels);
    EXPECT_FALSE(run.encoder->WriteLine(row));
    EXPECT_EQ(run.encoder->GetState(), FormatBase::kStateFailed);
    EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"Invalid image row"});
}

TEST(FormatEncoder, ChooseOutputFormatKeepsTheColoursOfAnAcceptedPalette)
{
    fake::Config config;
    // The indexed format is on the accepted list, so the encoder can keep it and no conversion to
    // 24 bits is needed.
    config.accepted = {PixelFormat(PixelLayoutIndex8), PixelFormat(PixelLayoutBGR8)};
    EncodeRun run(config);
    qm::ImageInfo info;
    info.SetSizeAndFormat(2, 1, PixelFormat(PixelLayoutIndex8));
    // One entry gets a colour of its own, so a freshly made default palette would not pass for a
    // copy of this one.
    info.GetPalette()->GetArgb()[7] = 0xFF102030;
    ASSERT_TRUE(run.encoder->StartEncoding(run.file, info, 1, 1));
    run.file = nullptr;
    // Read before EndEncoding(), since an encoder that ends successfully gives up its description
    // and this pointer with it.
    const Palette* palette = run.encoder->GetImageInfo()->GetPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->GetArgb()[7], 0xFF102030u);
    run.encoder->EndEncoding(true);
}

TEST(FormatEncoder, AnEncoderOfTheEmptyFormatTakesRowsAsTheyCome)
{
    fake::Config config;
    // An empty format in the list stands for no preference: the 16-bit format given to Start() is
    // kept instead of being replaced by one from the list.
    config.accepted = {PixelFormat()};
    EncodeRun run(config);
    ASSERT_TRUE(run.Start(1, 1, PixelFormat(PixelLayoutBGRA16)));
    EXPECT_TRUE(run.encoder->GetImageInfo()->GetPixelFormat().HasId(PixelLayoutBGRA16));
    run.file = nullptr;
    run.encoder->EndEncoding(true);
}

TEST(FormatEncoder, WriteBytesAsksTheRetryHookAfterAShortWrite)
{
    // The hooks are lambdas without captures, as a plain function pointer requires, so they reach
    // the counter and the file through static variables.
    static int s_questions;
    static ScriptedFile* s_file;
    const struct {
        const char* what;
        CodecRetryHook hook;
        bool result;
        int questions;
    } cases[] = {
        {"no hook: the short write fails", nullptr, false, 0},
        {"the user gives up",
         [](const char* text) {
             ++s_questions;
             EXPECT_STREQ(text, "File write error (disk full?)");
             return false;
         },
         false, 1},
        {"the user frees space and retries",
         [](const char*) {
             ++s_questions;
             // The limit starts at 6: four header bytes, then "ab". The first retry raises it to 8
             // and lets "cd" through, the second to 10 for "ef", which makes two questions.
             s_file->LimitWritesTo(s_file->Tell() + 2);  // each retry frees a little
             return true;
         },
         true, 2},
    };
    for (const auto& c : cases) {
        HookRecorder hooks;
        // The handler is a global, so each case sets it, including the one that needs it to be
        // null. The static question counter is reset for the same reason.
        CodecWriteRetryHandler = c.hook;
        s_questions = 0;
        fake::Config config;
        fake::Codec codec(config);
        FormatEncoder* encoder = codec.CreateEncoder();
        // A disk that fills up: room for the header and two more bytes.
        s_file = ScriptedFile::New(std::string(), IxaFile::kModeCreated)->LimitWritesTo(6);
        qm::ImageInfo info;
        info.Set(1, 1, PixelFormat(PixelLayoutBGR8), 72, 72);
        ASSERT_TRUE(encoder->StartEncoding(s_file, info, 1, 1)) << c.what;
        EXPECT_EQ(encoder->WriteBytes("abcdef", 6), c.result) << c.what;
        EXPECT_EQ(s_questions, c.questions) << c.what;
        // Every retry continues where the last write stopped.
        EXPECT_EQ(s_file->Bytes(), c.result ? "HEADabcdef" : "HEADab") << c.what;
        encoder->EndEncoding(true);
        delete encoder;
    }
}

TEST(FormatEncoder, HasMatchingIccProfileFollowsTheChosenFormat)
{
    const std::string srgb = icctest::SrgbProfile();
    const struct {
        const char* what;
        int acceptedId;
        bool withProfile;
        bool matches;
    } cases[] = {
        {"RGB profile, RGB written", 22, true, true},
        {"RGB profile, gray written", 10, true, false},
        {"no profile", 22, false, false},
    };
    for (const auto& c : cases) {
        fake::Config config;
        // With a single accepted format the encoder has no choice, so the case decides what is
        // written: 22 is a colour format, 10 is gray.
        config.accepted = {PixelFormat(c.acceptedId)};
        EncodeRun run(config);
        qm::ImageInfo info;
        info.SetSizeAndFormat(1, 1, PixelFormat(PixelLayoutBGR8));
        if (c.withProfile) {
            ASSERT_TRUE(info.SetIccProfile(srgb.data(), uint32_t(srgb.size())));
        }
        ASSERT_TRUE(run.encoder->StartEncoding(run.file, info, 1, 1));
        EXPECT_EQ(run.encoder->HasMatchingIccProfile(), c.matches) << c.what;
        run.file = nullptr;
        run.encoder->EndEncoding(true);
    }
}

// ---- Codec objects ---------------------------------------------------------------------------------

TEST(FormatCodec, CapabilitiesExtensionsAndFilterTexts)
{
    const struct {
        const char* extensions;
        bool canRead, canWrite;
        const char* patterns;
        const char* firstPattern;
        const char* entry;
    } cases[] = {
        {"tif;tiff", true, true, "*.tif;*.tiff", "*.tif", "Fake (*.tif;*.tiff)|*.tif;*.tiff;*.tif"},
        {"gif", true, false, "*.gif", "*.gif", "Fake (*.gif)|*.gif"},
        {"printer", false, true, "*.printer", "*.printer", "Fake (*.printer)|*.printer"},
    };
    for (const auto& c : cases) {
        fake::Config config;
        config.extensions = c.extensions;
        config.canRead = c.canRead;
        config.canWrite = c.canWrite;
        fake::Codec codec(config);
        EXPECT_EQ(codec.CanRead(), c.canRead) << c.extensions;
        EXPECT_EQ(codec.CanWrite(), c.canWrite) << c.extensions;
        EXPECT_STREQ(codec.GetFilterPatterns(false), c.patterns);
        EXPECT_STREQ(codec.GetFilterPatterns(true), c.firstPattern);
        EXPECT_STREQ(codec.GetFilterEntry(false), c.entry);
        // A codec that can read hands out a decoder even without a file, and one that cannot gives
        // null. Deleting a null pointer is allowed, so the delete below needs no test.
        FormatDecoder* decoder = codec.OpenDecoder(nullptr);
        EXPECT_EQ(decoder != nullptr, c.canRead);
        delete decoder;
    }
    fake::Config config;
    config.extensions = "jpg;jpeg;jpe";
    fake::Codec codec(config);
    const Strings list = GetExtensionList(&codec);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_STREQ(list[2], "jpe");
}

TEST(FormatBase, ReportErrorPassesCodesWhileReportingIsOn)
{
    HookRecorder hooks;
    fake::Config config;
    fake::Decoder decoder(config);
    // The result depends on the code alone: false for an error, true for a warning or another
    // code. Turning reporting off changes what reaches the hooks, not what the caller gets back.
    EXPECT_FALSE(decoder.ReportError(kCodecError, "bad"));
    EXPECT_TRUE(decoder.ReportError(kCodecWarning, "odd"));
    EXPECT_TRUE(decoder.ReportError(7, "ignored"));
    // SetReportErrors() returns the previous setting, so a caller can restore it: true here, and
    // false when it is switched on again below.
    EXPECT_TRUE(decoder.SetReportErrors(false));
    EXPECT_FALSE(decoder.ReportError(kCodecError, "muted"));
    EXPECT_TRUE(decoder.ReportError(kCodecWarning, "muted"));
    EXPECT_FALSE(decoder.SetReportErrors(true));
    EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"bad"});
    EXPECT_EQ(HookRecorder::Warnings(), std::vector<std::string>{"odd"});
}

}  // namespace
