# Script mode of magnora_embed_file: writes OUTPUT, a C++ source holding INPUT's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
if(COUNTED)
    math(EXPR total "${size} + 4")
    # The count is a real 32-bit member, so it is in the machine's byte order and aligned.
    set(body "namespace {
struct Counted {
    uint32_t count;
    unsigned char bytes[${size} + 1];
};
const Counted kCounted = {${size}u, {
    ${bytes}0}};
}  // namespace

extern const unsigned char* const ${SYMBOL};
const unsigned char* const ${SYMBOL} = reinterpret_cast<const unsigned char*>(&kCounted);
extern const size_t ${SYMBOL}Size;
const size_t ${SYMBOL}Size = ${total};
")
else()
    set(body "extern const unsigned char ${SYMBOL}[];
const unsigned char ${SYMBOL}[] = {
    ${bytes}0};
extern const size_t ${SYMBOL}Size;
const size_t ${SYMBOL}Size = ${size};
")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

${body}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
