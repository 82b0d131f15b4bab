/*
 * Checks Base64 encoding and decoding against the system's base64 tool and against fixed texts.
 * One set of inputs feeds both tool-based tests, so an encoder error cannot be hidden by a
 * matching decoder error. The fixed texts add null pointers, foreign characters, cut-off groups
 * and a limited output buffer.
 */
#include "foundation/base64.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Lengths 0 to 7 cover the remainders 0, 1 and 2 modulo 3, which lead to no, two and one padding
// characters.
std::vector<std::string> Inputs()
{
    std::vector<std::string> inputs;
    const std::string text = "Magnora";
    for (size_t n = 0; n <= 7; n++)
        inputs.push_back(text.substr(0, n));
    inputs.push_back("Man");
    // The explicit length is needed because a plain literal would end at its first NUL and give an
    // empty string.
    inputs.push_back(std::string("\0\0\0\0", 4));
    inputs.push_back("\xFF\xFE\xFD\xFC\xFB");
    std::mt19937 gen(4711);
    for (size_t n : {1, 2, 3, 31, 32, 33, 256, 1000}) {
        std::string bytes(n, '\0');
        for (char& b : bytes)
            b = char(gen());
        inputs.push_back(bytes);
    }
    return inputs;
}

std::string Printable(const std::string& bytes)
{
    return std::to_string(bytes.size()) + " bytes starting " +
           testing::PrintToString(bytes.substr(0, 8));
}

TEST(Base64Test, EncodingMatchesTheBase64Tool)
{
    ASSERT_TRUE(testsupport::HaveTool("base64"));
    for (const std::string& input : Inputs()) {
        // -w0 turns off the tool's line wrapping, which would put newlines into the 1336
        // characters that 1000 bytes encode to.
        const testsupport::ToolResult tool = testsupport::RunTool({"base64", "-w0"}, input);
        ASSERT_EQ(tool.exitCode, 0);
        const string padded = Base64Encode(input.data(), input.size(), true);
        EXPECT_EQ(std::string(padded.c_str()), tool.out) << Printable(input);

        std::string bare = tool.out;
        while (!bare.empty() && bare.back() == '=')
            bare.pop_back();
        const string unpadded = Base64Encode(input.data(), input.size(), false);
        EXPECT_EQ(std::string(unpadded.c_str()), bare) << Printable(input);
    }
}

TEST(Base64Test, DecodingGivesTheToolsInputBack)
{
    for (const std::string& input : Inputs()) {
        const std::string encoded = testsupport::RunTool({"base64", "-w0"}, input).out;
        // The spare 0xAA bytes reveal a write past the end; the size assertion below must hold
        // before n is used as an index.
        std::vector<uint8_t> out(input.size() + 8, 0xAA);
        const uint64_t n = Base64DecodeBytes(encoded.c_str(), out.data());
        ASSERT_EQ(n, input.size()) << Printable(input);
        EXPECT_EQ(std::memcmp(out.data(), input.data(), input.size()), 0) << Printable(input);
        EXPECT_EQ(out[n], 0xAA) << "wrote past the decoded bytes";

        // The text form keeps every decoded byte and adds a NUL after them.
        const string decoded = Base64Decode(encoded.c_str());
        EXPECT_EQ(std::memcmp(decoded.c_str(), input.data(), input.size()), 0) << Printable(input);
        EXPECT_EQ(decoded.c_str()[input.size()], '\0');
        // Length() stops at the first NUL: the input of four NUL bytes decodes to four bytes but
        // has length 0.
        EXPECT_EQ(size_t(decoded.Length()), std::min(input.size(), std::strlen(input.c_str())));
    }
}

TEST(Base64Test, KnownTexts)
{
    const uint8_t m = 0x4D;
    EXPECT_STREQ(Base64Encode("Man", 3, true).c_str(), "TWFu");
    EXPECT_STREQ(Base64Encode(&m, 1, true).c_str(), "TQ==");
    EXPECT_STREQ(Base64Encode(&m, 1, false).c_str(), "TQ");
    EXPECT_STREQ(Base64Encode("Ma", 2, true).c_str(), "TWE=");
    // FB FF splits into 111110, 111111 and 1111 filled up with 00, that is 62, 63 and 60, or '+',
    // '/' and '8'.
    EXPECT_STREQ(Base64Encode("\xFB\xFF", 2, false).c_str(), "+/8");
    EXPECT_STREQ(Base64Encode(nullptr, 5, true).c_str(), "");
    EXPECT_STREQ(Base64Encode("", 0, true).c_str(), "");
}

TEST(Base64Test, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    // Whole bytes before the stop count: in "TW Fu" two characters carry 12 bits, so M comes out
    // and four bits are dropped.
    struct Case {
        const char* text;
        uint64_t count;
        const char* bytes;
    } const cases[] = {
        {"TWFu=extra", 3, "Man"},
        {"T", 0, ""},
        {"", 0, ""},
        {"TQ==", 1, "M"},
        {"TQ", 1, "M"},
        {"TWE", 2, "Ma"},
        {"TWE=TWFu", 2, "Ma"},
        {"TWFuTWFu", 6, "ManMan"},
        {"TWFu\nTWFu", 3, "Man"},
        {"TW Fu", 1, "M"},
        {"TWF", 2, "Ma"},
        {"-_-_", 0, ""},  // the URL-safe alphabet is not accepted
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        EXPECT_EQ(Base64DecodeBytes(c.text, out), c.count) << c.text;
        EXPECT_EQ(std::memcmp(out, c.bytes, c.count), 0) << c.text;
        EXPECT_STREQ(Base64Decode(c.text).c_str(), c.bytes) << c.text;
    }
    uint8_t out[4] = {};
    EXPECT_EQ(Base64DecodeBytes(nullptr, out), 0u);
    EXPECT_STREQ(Base64Decode(nullptr).c_str(), "");
}

TEST(Base64Test, DecodingNeverWritesPastTheCapacity)
{
    // The text decodes to six bytes, so the capacities lie below, at and above the need; capacity
    // 4 stops inside the second group with "ManM".
    for (uint64_t capacity = 0; capacity <= 7; capacity++) {
        std::vector<uint8_t> out(8, 0xAA);
        const uint64_t n = Base64DecodeBytes("TWFuTWFu", out.data(), capacity);
        EXPECT_EQ(n, std::min<uint64_t>(capacity, 6));
        EXPECT_EQ(std::memcmp(out.data(), "ManMan", n), 0);
        for (uint64_t i = n; i < out.size(); i++)
            ASSERT_EQ(out[i], 0xAA) << "capacity " << capacity;
    }
}

}  // namespace
