/*
 * Feeds small in-memory files to ReadFileRows through a registry of fake codecs and checks what a
 * recording consumer received. The consumer copies each row it accepts, may choose the row format
 * in Begin, and can refuse there or at one row, so the tests can tell the ways a read ends apart.
 * Expected bytes come from fake::PatternByte, a function of row and byte index. Codecs have to be
 * added to the scoped registry before the read looks for one.
 */
#include "image/registry_decoding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_codec.h"

namespace {

// Keeps every row it is handed; stops where it is told to.
class RecordingConsumer : public RowConsumer {
public:
    bool refuseAtBegin = false;
    int stopAtRow = -1;
    PixelFormat wanted;  // the empty format keeps the decoder's own

    bool Begin(const qm::ImageInfo& info, PixelFormat& rowFormat) override
    {
        began = true;
        width = info.GetWidth();
        if (!wanted.IsSameAs(PixelFormat()))
            rowFormat = wanted;
        return !refuseAtBegin;
    }
    bool Consume(int y, const PixelRow& row) override
    {
        // Stops before the row is stored, so stopping at row 1 leaves one row, row 0, in rows.
        // With -1 no row matches.
        if (y == stopAtRow)
            return false;
        format = row.GetPixelFormat();
        // Takes a copy of the bytes, so the rows can be compared after the read has ended.
        rows.emplace_back(row.GetData(), row.GetData() + row.GetByteCount());
        return true;
    }

    bool began = false;
    int width = 0;
    PixelFormat format;
    std::vector<std::vector<uint8_t>> rows;
};

TEST(ReadFileRows, DeliversEveryRowOrSaysWhereAndWhyItStopped)
{
    fake::ScopedRegistry registry;
    fake::Config first;
    fake::Config second;
    // A magic and an extension of its own, so the content of a file decides between the two codecs
    // and a case can ask for this one.
    second.name = "Other";
    second.extensions = "oth";
    second.magic = "OTHR";
    registry.Add(first);
    registry.Add(second);
    const FormatCodec* other = FindCodecByExtension("oth");
    ASSERT_NE(other, nullptr);

    // failedRow stays -1 unless a certain row ended the read. A failure at row 2 leaves rows 0 and
    // 1 delivered, so both columns read 2.
    const struct {
        const char* name;
        std::string file;
        const FormatCodec* only;
        bool refuseAtBegin;
        int stopAtRow;
        RowReadResult result;
        int failedRow;
        size_t rowsDelivered;
        const char* error;  // the one message reported, or null for none
    } cases[] = {
        {"whole image", fake::MakeFile("FAKE", 3, 4, 20), nullptr, false, -1, RowReadResult::kDone, -1, 4, nullptr},
        {"the codec asked for", fake::MakeFile("OTHR", 3, 4, 20), other, false, -1, RowReadResult::kDone, -1, 4,
         nullptr},
        {"content of another codec", fake::MakeFile("FAKE", 3, 4, 20), other, false, -1, RowReadResult::kNoCodec, -1,
         0, nullptr},
        {"content of no codec", fake::MakeFile("NONE", 3, 4, 20), nullptr, false, -1, RowReadResult::kNoCodec, -1, 0,
         nullptr},
        {"empty image", fake::MakeFile("FAKE", 0, 4, 20), nullptr, false, -1, RowReadResult::kNotStarted, -1, 0,
         "Unknown header"},
        {"row that fails", fake::MakeFile("FAKE", 3, 4, 20, 2), nullptr, false, -1, RowReadResult::kRowFailed, 2, 2,
         "File truncated"},
        {"consumer refusing the header", fake::MakeFile("FAKE", 3, 4, 20), nullptr, true, -1, RowReadResult::kStopped,
         -1, 0, nullptr},
        {"consumer stopping at a row", fake::MakeFile("FAKE", 3, 4, 20), nullptr, false, 1, RowReadResult::kStopped, 1,
         1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::HookRecorder hooks;
        fake::MemoryInput input(c.file);
        RecordingConsumer consumer;
        consumer.refuseAtBegin = c.refuseAtBegin;
        consumer.stopAtRow = c.stopAtRow;
        // A value that no case expects, so a call that leaves failedRow unset fails the check.
        int failedRow = 99;
        EXPECT_EQ(ReadFileRows(input.get(), consumer, c.only, &failedRow), c.result);
        EXPECT_EQ(failedRow, c.failedRow);
        ASSERT_EQ(consumer.rows.size(), c.rowsDelivered);
        for (size_t y = 0; y < consumer.rows.size(); ++y) {
            // Three pixels of three bytes each.
            ASSERT_EQ(consumer.rows[y].size(), 9u);
            for (size_t i = 0; i < 9; ++i)
                EXPECT_EQ(consumer.rows[y][i], fake::PatternByte(int(y), int64_t(i)));
        }
        if (c.error)
            EXPECT_EQ(fake::HookRecorder::Errors(), std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(fake::HookRecorder::Errors().empty());
    }
}

TEST(ReadFileRows, ConvertsRowsToTheFormatTheConsumerChooses)
{
    fake::ScopedRegistry registry;
    fake::Config config;
    registry.Add(config);
    fake::MemoryInput input(fake::MakeFile("FAKE", 2, 3, PixelLayoutBGR8));
    RecordingConsumer consumer;
    consumer.wanted = PixelFormat(PixelLayoutBGRA8);
    ASSERT_EQ(ReadFileRows(input.get(), consumer), RowReadResult::kDone);
    EXPECT_TRUE(consumer.format.HasId(PixelLayoutBGRA8));
    ASSERT_EQ(consumer.rows.size(), 3u);
    for (size_t y = 0; y < 3; ++y) {
        const std::vector<uint8_t>& row = consumer.rows[y];
        ASSERT_EQ(row.size(), 8u);
        // Channel 2 of pixel 1 lands at byte 1 * 4 + 2 = 6 of the converted row and comes from
        // byte 1 * 3 + 2 = 5 of the file's row.
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(row[size_t(x * 4 + c)], fake::PatternByte(int(y), x * 3 + c));
            // The three-byte source has no alpha, so the conversion has to supply full opacity.
            EXPECT_EQ(row[size_t(x * 4 + 3)], 0xFF);
        }
    }
}

TEST(ReadFileRows, WithoutAFileNoCodecIsAsked)
{
    fake::ScopedRegistry registry;
    fake::Config config;
    fake::Calls calls;
    config.calls = &calls;
    registry.Add(config);
    RecordingConsumer consumer;
    // Starts at something other than -1, so the check shows that the call sets it even without a
    // file.
    int failedRow = 5;
    EXPECT_EQ(ReadFileRows(nullptr, consumer, nullptr, &failedRow), RowReadResult::kNoCodec);
    EXPECT_EQ(failedRow, -1);
    EXPECT_EQ(calls.opens, 0);
    EXPECT_FALSE(consumer.began);
}

}  // namespace
