// Standard Base64 (RFC 4648 alphabet, "+" and "/", no line breaks) between bytes and text.
// Any thread may call these; results are new `string` values owned by the caller, inputs are borrowed.
// Nothing reports an error: decoding stops at the first character outside the alphabet (padding, NUL,
// line break, anything else) and gives what it decoded so far; an impossible size or a heap failure
// gives an empty text. Lengths are 64-bit.
#pragma once

#include "foundation/text.h"

#include <cstdint>

// With pad, the text is filled with "=" to a multiple of four characters; without, nothing follows.
string Base64Encode(const void* bytes, uint64_t length, bool pad);
// Writes at most `capacity` bytes and returns how many it wrote. A text of n characters decodes to
// at most (n * 3 + 3) / 4 bytes; a group cut after its first character adds nothing.
uint64_t Base64DecodeBytes(const char* text, void* output, uint64_t capacity = UINT64_MAX);
// The decoded bytes followed by a NUL; a decoded NUL byte ends the text early for Length().
string Base64Decode(const char* text);
