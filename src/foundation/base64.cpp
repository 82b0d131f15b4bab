#include "foundation/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the alphabet, the NUL among them.
int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

string Base64Encode(const void* bytes, uint64_t length, bool pad)
{
    string text;
    if (length == 0 || !bytes)
        return text;
    if (length > (uint64_t(INT64_MAX) - 12) / 4)
        return text;
    // Room for the longest result (padded) plus some slack, before any byte is written.
    if (!text.Reserve(int64_t((length * 4 + 12) / 3)))
        return text;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    int64_t out = 0;
    uint64_t i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        text[out++] = kAlphabet[v >> 18];
        text[out++] = kAlphabet[(v >> 12) & 63];
        text[out++] = kAlphabet[(v >> 6) & 63];
        text[out++] = kAlphabet[v & 63];
    }
    const uint64_t rest = length - i;
    if (rest) {
        const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        text[out++] = kAlphabet[v >> 18];
        text[out++] = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            text[out++] = kAlphabet[(v >> 6) & 63];
        if (pad) {
            text[out++] = '=';
            if (rest == 1)
                text[out++] = '=';
        }
    }
    text[out] = 0;
    return text;
}

uint64_t Base64DecodeBytes(const char* text, void* output, uint64_t capacity)
{
    if (!text || !output)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(output);
    uint64_t n = 0;
    // Each character is looked at only after the previous one was in the alphabet, so the walk
    // never passes the terminating NUL.
    for (;;) {
        const int a = DigitValue(text[0]);
        if (a < 0)
            return n;
        const int b = DigitValue(text[1]);
        if (b < 0 || n == capacity)
            return n;
        out[n++] = uint8_t(a << 2 | b >> 4);
        const int c = DigitValue(text[2]);
        if (c < 0 || n == capacity)
            return n;
        out[n++] = uint8_t((b & 15) << 4 | c >> 2);
        const int d = DigitValue(text[3]);
        if (d < 0 || n == capacity)
            return n;
        out[n++] = uint8_t((c & 3) << 6 | d);
        text += 4;
    }
}

string Base64Decode(const char* text)
{
    string bytes;
    const int64_t length = StrLength(text);
    if (length > (INT64_MAX - 3) / 3)
        return bytes;
    const int64_t room = (length * 3 + 3) / 4;
    if (!bytes.Reserve(room))
        return bytes;
    // Reserve leaves room for `room` bytes and a NUL.
    const uint64_t n = Base64DecodeBytes(text, &bytes[0], uint64_t(room));
    bytes[int64_t(n)] = 0;
    return bytes;
}
