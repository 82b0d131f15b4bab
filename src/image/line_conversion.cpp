#include "image/line_conversion.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "foundation/memory.h"
#include "foundation/thread_lock.h"
#include "image/byte_buffer.h"
#include "image/ixa_image.h"

namespace {

// Saturation keeps the colours of photographs vivid when a wide-gamut profile is squeezed into sRGB;
// the high-resolution precalculation keeps 16-bit lines smooth, and the engine's one-pixel cache is of
// no use on whole lines.
constexpr cmsUInt32Number kIntent = INTENT_SATURATION;
constexpr cmsUInt32Number kProfileFlags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;
constexpr cmsUInt32Number kRepackFlags = kProfileFlags | cmsFLAGS_NULLTRANSFORM;

constexpr uint32_t kBytesMask = 7;

// ---------------------------------------------------------------------------------------------
// Where each sample of a pixel sits. Lines are permuted and their extra samples found by role, so a
// word that stores alpha first, or red last, is read where it really keeps them.

enum SampleRole : uint8_t {
    kRoleNone = 0,
    kRoleGray,
    kRoleRed,
    kRoleGreen,
    kRoleBlue,
    kRoleCyan,
    kRoleMagenta,
    kRoleYellow,
    kRoleBlack,
    kRoleLabL,
    kRoleLabA,
    kRoleLabB,
    kRoleIndex,
    kRoleChannel0 = 16,  // colour channels of spaces without names of their own: 16 + i
    kRoleExtra0 = 40,    // extra channels (alpha first): 40 + i
};

struct SampleOrder {
    int count = 0;
    uint8_t role[24] = {};

    int Find(uint8_t r) const
    {
        for (int i = 0; i < count; ++i)
            if (role[i] == r)
                return i;
        return -1;
    }
};

SampleOrder OrderOfWord(uint32_t word)
{
    SampleOrder o;
    const int colour = int(T_CHANNELS(word));
    const int extra = int(T_EXTRA(word));
    static const uint8_t gray[] = {kRoleGray};
    static const uint8_t rgb[] = {kRoleRed, kRoleGreen, kRoleBlue};
    static const uint8_t cmy[] = {kRoleCyan, kRoleMagenta, kRoleYellow};
    static const uint8_t cmyk[] = {kRoleCyan, kRoleMagenta, kRoleYellow, kRoleBlack};
    static const uint8_t lab[] = {kRoleLabL, kRoleLabA, kRoleLabB};
    const uint8_t* named = nullptr;
    int namedCount = 0;
    switch (T_COLORSPACE(word)) {
    case PT_GRAY: named = gray, namedCount = 1; break;
    case PT_RGB: named = rgb, namedCount = 3; break;
    case PT_CMY: named = cmy, namedCount = 3; break;
    case PT_CMYK: named = cmyk, namedCount = 4; break;
    case PT_Lab:
    case PT_LabV2: named = lab, namedCount = 3; break;
    default: break;
    }
    for (int i = 0; i < colour; ++i)
        o.role[o.count++] = namedCount == colour ? named[i] : uint8_t(kRoleChannel0 + i);
    for (int i = 0; i < extra; ++i)
        o.role[o.count++] = uint8_t(kRoleExtra0 + i);
    if (o.count > 1 && T_SWAPFIRST(word))
        std::rotate(o.role, o.role + o.count - 1, o.role + o.count);
    if (T_DOSWAP(word))
        std::reverse(o.role, o.role + o.count);
    return o;
}

SampleOrder OrderOf(const PixelFormat& f)
{
    if (f.HasLcmsType())
        return OrderOfWord(f.GetLcmsType());
    SampleOrder o;
    auto set = [&o](std::initializer_list<uint8_t> roles) {
        for (uint8_t r : roles)
            o.role[o.count++] = r;
    };
    switch (f.GetId()) {
    case PixelLayoutIndex8: set({kRoleIndex}); break;
    case PixelLayoutGray16: set({kRoleGray}); break;
    case PixelLayoutGrayAlpha8:
    case PixelLayoutGrayAlpha16: set({kRoleGray, kRoleExtra0}); break;
    case PixelLayoutBGRX8:
    case PixelLayoutBGRX16: set({kRoleBlue, kRoleGreen, kRoleRed}); break;  // the fourth sample is unused
    case PixelLayoutBGRA16: set({kRoleBlue, kRoleGreen, kRoleRed, kRoleExtra0}); break;
    case PixelLayoutCMYK8:
    case PixelLayoutCMYK16: set({kRoleCyan, kRoleMagenta, kRoleYellow, kRoleBlack}); break;
    default: break;  // packed layouts have no whole-byte samples
    }
    return o;
}

inline int ExtraCount(uint32_t word) { return int(T_EXTRA(word)); }
inline int SampleCount(uint32_t word) { return int(T_CHANNELS(word)) + int(T_EXTRA(word)); }

inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One sample of 8 or 16 bits widened or narrowed to the other depth (x 257, or the high byte).
inline void CopySample(const uint8_t* s, int sourceBits, uint8_t* d, int destBits)
{
    if (sourceBits == 8) {
        if (destBits == 8)
            *d = *s;
        else
            Store16(d, uint16_t(*s * 257u));
    } else if (destBits == 16) {
        std::memcpy(d, s, 2);
    } else {
        *d = uint8_t(Load16(s) >> 8);
    }
}

// ---------------------------------------------------------------------------------------------
// Samples wider than 16 bits (24- and 32-bit integers, half and single floats). The colour engine
// and the shortcuts read at most 16-bit integers, so such lines are narrowed to 16 bits first; the
// narrowed word keeps every other bit of the original (space, channels, order, min-is-white).

bool NeedsNarrowing(uint32_t word)
{
    const uint32_t bytes = T_BYTES(word);
    return T_FLOAT(word) ? (bytes == 2 || bytes == 4) : (bytes == 3 || bytes == 4);
}

uint32_t NarrowedWord(uint32_t word)
{
    return (word & ~(kBytesMask | FLOAT_SH(1) | ENDIAN16_SH(1))) | BYTES_SH(2);
}

float HalfToFloat(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    float v;
    if (exponent == 0)
        v = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -v : v;
}

inline uint16_t ClampTo16(double v)
{
    if (!(v > 0))  // NaN too
        return 0;
    if (v >= 65535.0)
        return 65535;
    return uint16_t(v + 0.5);
}

// The colour engine's float ranges: ink 0-100 %, L* 0-100 and a*, b* -128..127, XYZ 0-2 (1.0 is
// 0x8000 in 16 bits), everything else 0-1. Extra samples are fractions in every space.
double FloatScale(uint32_t word, uint8_t role, double& offset)
{
    offset = 0;
    if (role >= kRoleExtra0)
        return 65535.0;
    switch (T_COLORSPACE(word)) {
    case PT_Lab:
    case PT_LabV2:
        if (role == kRoleLabL)
            return 655.35;
        offset = 128.0;
        return 257.0;
    case PT_XYZ: return 32768.0;
    case PT_CMY:
    case PT_CMYK: return 655.35;
    default:
        if (T_COLORSPACE(word) >= PT_MCH1 && T_COLORSPACE(word) <= PT_MCH15)
            return 655.35;
        return 65535.0;
    }
}

void NarrowSamples(uint32_t word, const uint8_t* source, uint16_t* dest, int64_t pixels)
{
    const int perPixel = SampleCount(word);
    const int64_t samples = pixels * perPixel;
    const uint32_t bytes = T_BYTES(word);
    const bool bigEndian = T_ENDIAN16(word) != 0;
    if (!T_FLOAT(word)) {
        // Integers keep their top 16 bits, as every other narrowing in the program does.
        const int hi = bigEndian ? 0 : int(bytes) - 1;
        const int lo = bigEndian ? 1 : int(bytes) - 2;
        for (int64_t i = 0; i < samples; ++i, source += bytes)
            dest[i] = uint16_t((source[hi] << 8) | source[lo]);
        return;
    }
    // Float scales depend on the sample's role; planar lines hold plane after plane.
    const SampleOrder order = OrderOfWord(word);
    double scale[24], offset[24];
    for (int c = 0; c < perPixel; ++c)
        scale[c] = FloatScale(word, order.role[c], offset[c]);
    const bool planar = T_PLANAR(word) != 0;
    for (int64_t i = 0; i < samples; ++i, source += bytes) {
        const int c = planar ? int(i / pixels) : int(i % perPixel);
        double v;
        if (bytes == 2) {
            v = HalfToFloat(Load16(source));
        } else {
            float f;
            std::memcpy(&f, source, 4);
            v = f;
        }
        dest[i] = ClampTo16((v + offset[c]) * scale[c]);
    }
}

// ---------------------------------------------------------------------------------------------
// Small owners of the colour engine's handles.

struct ProfileHandle {
    cmsHPROFILE h = nullptr;
    ~ProfileHandle() { Reset(); }
    void Reset(cmsHPROFILE p = nullptr)
    {
        if (h)
            cmsCloseProfile(h);
        h = p;
    }
};

struct TransformHandle {
    cmsHTRANSFORM h = nullptr;
    uint32_t sourceWord = 0;
    uint32_t destWord = 0;
    bool withProfile = false;
    ~TransformHandle() { Reset(); }
    void Reset()
    {
        if (h)
            cmsDeleteTransform(h);
        h = nullptr;
    }
};

// The state of the colour engine: one per process, touched only with the lock held.
struct ColourEngine {
    IxaThreadLock lock{"globalLcmsLock"};
    // The bytes of the last profile given; profileKnown is false at start and after a release (so the
    // next profile always counts as a change) and when the copy could not be kept.
    bool profileKnown = false;
    ByteBuffer profileBytes;
    ProfileHandle inputProfile;
    // Read without the lock by the plain-copy test: a profile set meanwhile orders the conversion
    // before or after the change, never inside it.
    std::atomic<bool> hasInputProfile{false};
    TransformHandle transform;
    ProfileHandle labProfile;
    ProfileHandle srgbProfile;
    ByteBuffer narrowLine;  // scratch for lines narrowed to 16-bit samples
    ByteBuffer labLine;     // scratch for 16-bit Lab lines re-encoded for the Lab profile

    ColourEngine()
    {
        profileBytes.Init();
        narrowLine.Init();
        labLine.Init();
    }
    ~ColourEngine()
    {
        Release();
        profileBytes.Free();
        narrowLine.Free();
        labLine.Free();
    }
    void Release()
    {
        transform.Reset();
        inputProfile.Reset();
        labProfile.Reset();
        srgbProfile.Reset();
        hasInputProfile.store(false);
        profileKnown = false;
        profileBytes.SetSize(0, 1);
    }
};

ColourEngine& Engine()
{
    static ColourEngine engine;
    return engine;
}

// Made during static initialisation, so the engine outlives every object built after it and its
// clean-up runs at exit.
[[maybe_unused]] const bool s_engineMade = (Engine(), true);

class EngineLockGuard {
public:
    explicit EngineLockGuard(IxaThreadLock& lock) : m_lock(lock) { m_lock.Lock(-1, "unknown"); }
    ~EngineLockGuard() { m_lock.Unlock(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

private:
    IxaThreadLock& m_lock;
};

// ---------------------------------------------------------------------------------------------
// The formatter plug-in: 16-bit gray with alpha read into all three colour slots, so that a repacking
// transform to RGB gives gray pixels rather than red ones.

cmsUInt8Number* ReadGrayAlpha16(struct _cmstransform_struct*, cmsUInt16Number values[], cmsUInt8Number* buffer,
                                cmsUInt32Number)
{
    const uint16_t gray = Load16(buffer);
    values[0] = values[1] = values[2] = gray;
    return buffer + 4;
}

cmsFormatter GrayAlphaFormatterFactory(cmsUInt32Number type, cmsFormatterDirection direction,
                                       cmsUInt32Number flags)
{
    cmsFormatter f;
    f.Fmt16 = nullptr;
    if (direction == cmsFormatterInput && type == TYPE_GRAYA_16 && !(flags & CMS_PACK_FLAGS_FLOAT))
        f.Fmt16 = ReadGrayAlpha16;
    return f;
}

cmsPluginFormatters s_formatterPlugin = {
    {cmsPluginMagicNumber, 2000, cmsPluginFormattersSig, nullptr},
    GrayAlphaFormatterFactory,
};

// ---------------------------------------------------------------------------------------------
// The conversion paths. Each returns true when it wrote the destination line.

struct Line {
    PixelFormat format;
    const uint8_t* pixels;
    // 16-bit Lab samples already in the engine's own encoding (narrowed from floats), rather than
    // in the decoders' form with a and b offset by exactly half the range.
    bool labInEngineForm = false;
};

// Same words apart from the sample size and min-is-white: sample by sample.
bool ConvertDepthAndInversion(const Line& s, uint8_t* d, uint32_t destWord, int64_t count)
{
    const uint32_t sw = s.format.GetLcmsType();
    const uint32_t sb = T_BYTES(sw), db = T_BYTES(destWord);
    const int64_t n = count * SampleCount(sw);
    const uint32_t mask = T_FLAVOR(sw) != T_FLAVOR(destWord) ? 0xFFFFu : 0u;
    const uint8_t* p = s.pixels;
    if (db == 2 && sb == 2) {
        for (int64_t i = 0; i < n; ++i)
            Store16(d + 2 * i, uint16_t(Load16(p + 2 * i) ^ mask));
        return true;
    }
    if (db == 2 && sb == 1) {
        for (int64_t i = 0; i < n; ++i)
            Store16(d + 2 * i, uint16_t(((p[i] ^ mask) & 0xFF) * 257u));
        return true;
    }
    if (db == 1 && (sb == 1 || sb == 2)) {
        const int top = sb == 1 ? 0 : (T_ENDIAN16(sw) ? 0 : 1);
        for (int64_t i = 0; i < n; ++i)
            d[i] = uint8_t(p[i * sb + top] ^ mask);
        return true;
    }
    return false;
}

// Ink to light without a profile, for previews of CMYK lines. CMY lines have no black sample.
bool ConvertCmykShortcut(const Line& s, uint8_t* d, uint32_t destWord, int64_t count)
{
    const uint32_t sw = s.format.GetLcmsType();
    const int sb = int(T_BYTES(sw));
    if (sb != 1 && sb != 2)
        return false;
    const int colour = int(T_CHANNELS(sw));
    const int step = SampleCount(sw) * sb;
    const int top = sb == 1 ? 0 : 1;
    const bool hasAlpha = T_EXTRA(sw) != 0;
    auto sample = [&](const uint8_t* pixel, int i) -> int { return pixel[i * sb + top]; };
    const uint8_t* p = s.pixels;
    for (int64_t i = 0; i < count; ++i, p += step) {
        const int k = colour >= 4 ? sample(p, 3) : 0;
        const uint8_t r = uint8_t(std::max(0, 255 - sample(p, 0) - k));
        const uint8_t g = uint8_t(std::max(0, 255 - (colour > 1 ? sample(p, 1) : 0) - k));
        const uint8_t b = uint8_t(std::max(0, 255 - (colour > 2 ? sample(p, 2) : 0) - k));
        if (destWord == TYPE_RGB_8) {
            d[0] = r, d[1] = g, d[2] = b;
            d += 3;
        } else if (destWord == TYPE_BGR_8) {
            d[0] = b, d[1] = g, d[2] = r;
            d += 3;
        } else {
            d[0] = b, d[1] = g, d[2] = r;
            d[3] = hasAlpha ? uint8_t(sample(p, colour)) : 255;
            d += 4;
        }
    }
    return true;
}

// Lab lines become RGB through the built-in Lab profile, whatever input profile is in use.
bool ThroughLabProfile(uint32_t sourceWord, uint32_t destWord)
{
    return T_COLORSPACE(sourceWord) == PT_Lab && T_COLORSPACE(destWord) == PT_RGB;
}

cmsHPROFILE LabProfile(ColourEngine& e)
{
    if (!e.labProfile.h)
        e.labProfile.Reset(cmsCreateLab2Profile(nullptr));
    return e.labProfile.h;
}

cmsHPROFILE SrgbProfile(ColourEngine& e)
{
    if (!e.srgbProfile.h)
        e.srgbProfile.Reset(cmsCreate_sRGBProfile());
    return e.srgbProfile.h;
}

// The cached transform for the pair, built when the cached one was made for another; null when the
// engine cannot build one (a profile whose space does not match the line, a sample size it cannot
// pack). A failed build is not cached, so a later profile or pair starts afresh.
cmsHTRANSFORM TransformFor(ColourEngine& e, uint32_t sourceWord, uint32_t destWord, cmsHPROFILE profile)
{
    TransformHandle& t = e.transform;
    const bool withProfile = profile != nullptr;
    if (t.h && t.sourceWord == sourceWord && t.destWord == destWord && t.withProfile == withProfile)
        return t.h;
    t.Reset();
    cmsHPROFILE input = profile;
    if (ThroughLabProfile(sourceWord, destWord)) {
        input = LabProfile(e);
        if (!input)
            return nullptr;
    }
    cmsHPROFILE output = nullptr;
    if (input) {
        output = SrgbProfile(e);
        if (!output)
            return nullptr;
    }
    // Source words arrive here with at most 16-bit samples (wider ones were narrowed).
    t.h = cmsCreateTransform(input, sourceWord, output, destWord, kIntent, input ? kProfileFlags : kRepackFlags);
    t.sourceWord = sourceWord;
    t.destWord = destWord;
    t.withProfile = withProfile;
    return t.h;
}

// Extra samples after a transform, which leaves them alone.
void FixExtraSamples(const Line& s, uint8_t* d, const PixelFormat& dest, bool keepDestAlpha, int64_t count,
                     bool usedProfile)
{
    const uint32_t sw = s.format.GetLcmsType(), dw = dest.GetLcmsType();
    const int eS = ExtraCount(sw), eD = ExtraCount(dw);
    const int bS = 8 * int(T_BYTES(sw)), bD = 8 * int(T_BYTES(dw));
    // Planar lines keep their extra samples in planes of their own; they stay as the engine left them.
    if (T_PLANAR(sw) || T_PLANAR(dw))
        return;
    const SampleOrder so = OrderOfWord(sw), dO = OrderOfWord(dw);
    const int64_t sStep = int64_t(SampleCount(sw)) * (bS / 8), dStep = int64_t(SampleCount(dw)) * (bD / 8);
    if (eS == 0 && !keepDestAlpha) {
        if (eD != 1 || (bD != 8 && bD != 16))
            return;
        const int at = dO.Find(kRoleExtra0) * (bD / 8);
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* px = d + i * dStep + at;
            if (bD == 8)
                *px = 255;
            else
                Store16(px, 65535);
        }
        return;
    }
    if (eD == 0 || eS != eD || (bD != 8 && bD != 16) || (bS != 8 && bS != 16))
        return;
    for (int k = 0; k < eS; ++k) {
        const int from = so.Find(uint8_t(kRoleExtra0 + k)) * (bS / 8);
        const int to = dO.Find(uint8_t(kRoleExtra0 + k)) * (bD / 8);
        for (int64_t i = 0; i < count; ++i)
            CopySample(s.pixels + i * sStep + from, bS, d + i * dStep + to, bD);
    }
    if (!usedProfile && s.format.GetColourModel(true) == ColourModelCmyk && T_FLAVOR(sw)) {
        const int64_t n = count * SampleCount(dw);
        for (int64_t i = 0; i < n; ++i) {
            if (bD == 8)
                d[i] = uint8_t(~d[i]);
            else
                Store16(d + 2 * i, uint16_t(~Load16(d + 2 * i)));
        }
    }
}

// The decoders hand over 16-bit Lab as TIFF stores it once a and b are offset: L 65535 for 100, a and
// b 0x8000 for 0 with 256 steps per unit. The engine reads 16-bit Lab with 0x8080 for 0 and 257 steps
// per unit, so taken as they are, neutral grays would leave the Lab profile tinted. a and b are
// re-encoded into scratch as the engine converts its own older encoding (L means the same in both);
// the rare values of 127 units and above stop at the engine's top. Null when no scratch can be had.
const uint8_t* LabChromaForEngine(ColourEngine& e, const Line& s, int64_t count)
{
    const uint32_t sw = s.format.GetLcmsType();
    const int perPixel = SampleCount(sw);
    const int64_t samples = count * perPixel;
    if (!e.labLine.SetSize(uint64_t(samples) * 2, 4))
        return nullptr;
    uint8_t* out = e.labLine.data;
    std::memcpy(out, s.pixels, size_t(samples) * 2);
    const SampleOrder order = OrderOfWord(sw);
    const bool planar = T_PLANAR(sw) != 0;
    const bool swapped = T_ENDIAN16(sw) != 0;
    auto swap = [swapped](uint16_t v) { return swapped ? uint16_t((v << 8) | (v >> 8)) : v; };
    for (const uint8_t role : {kRoleLabA, kRoleLabB}) {
        const int c = order.Find(role);
        if (c < 0)
            continue;
        const int64_t step = planar ? 1 : perPixel;
        uint8_t* p = out + 2 * (planar ? c * count : c);
        for (int64_t i = 0; i < count; ++i, p += 2 * step) {
            const uint32_t v = swap(Load16(p));
            Store16(p, swap(uint16_t(std::min<uint32_t>((v * 257u) >> 8, 65535u))));
        }
    }
    return out;
}

// Both lines described by type words.
bool ConvertWordLines(ColourEngine& e, const Line& s, uint8_t* d, const PixelFormat& dest, bool keepDestAlpha,
                      int64_t count, cmsHPROFILE profile)
{
    const uint32_t sw = s.format.GetLcmsType(), dw = dest.GetLcmsType();
    if (!profile) {
        if (((sw ^ dw) & ~(kBytesMask | FLAVOR_SH(1))) == 0 && ConvertDepthAndInversion(s, d, dw, count))
            return true;
        if (s.format.GetColourModel(true) == ColourModelCmyk &&
            (dw == TYPE_RGB_8 || dw == TYPE_BGR_8 || dw == TYPE_BGRA_8))
            return ConvertCmykShortcut(s, d, dw, count);
    }
    cmsHTRANSFORM t = TransformFor(e, sw, dw, profile);
    if (!t)
        return false;
    const uint8_t* pixels = s.pixels;
    if (ThroughLabProfile(sw, dw) && T_BYTES(sw) == 2 && !s.labInEngineForm) {
        pixels = LabChromaForEngine(e, s, count);
        if (!pixels)
            return false;
    }
    cmsDoTransform(t, pixels, d, cmsUInt32Number(count));
    FixExtraSamples(s, d, dest, keepDestAlpha, count, profile != nullptr);
    return true;
}

// Sample by sample between two layouts of one colour model, matched by role; samples the destination
// has and the source lacks are left alone.
void CopyMatchingSamples(const Line& s, uint8_t* d, const PixelFormat& dest, int64_t count)
{
    const int bS = s.format.GetBitsPerChannel(), bD = dest.GetBitsPerChannel();
    const int sStep = s.format.GetBytesPerPixel(), dStep = dest.GetBytesPerPixel();
    const SampleOrder so = OrderOf(s.format), dO = OrderOf(dest);
    int from[24], to[24], pairs = 0;
    for (int j = 0; j < dO.count; ++j) {
        const int i = so.Find(dO.role[j]);
        if (i >= 0) {
            from[pairs] = i * (bS / 8);
            to[pairs++] = j * (bD / 8);
        }
    }
    for (int64_t x = 0; x < count; ++x)
        for (int k = 0; k < pairs; ++k)
            CopySample(s.pixels + x * sStep + from[k], bS, d + x * dStep + to[k], bD);
}

// Word-described lines whose samples only the colour engine reads right: min-is-white gray and Lab
// (the per-pixel conversions would make them black, and a same-model copy would lose the inversion).
// Toward an own layout that a type word lays out byte for byte they go through that word, so they
// look the same whichever gray or RGB layout is asked for. Like every conversion into an own layout
// without a word, this one takes no input profile. 0 when the pair takes the table path.
uint32_t WordStandingInFor(uint32_t sourceWord, const PixelFormat& dest)
{
    const bool minIsWhiteGray = T_COLORSPACE(sourceWord) == PT_GRAY && T_FLAVOR(sourceWord);
    if (!minIsWhiteGray && T_COLORSPACE(sourceWord) != PT_Lab)
        return 0;
    switch (dest.GetId()) {
    case PixelLayoutGray16: return TYPE_GRAY_16;
    case PixelLayoutGrayAlpha8: return TYPE_GRAYA_8;
    case PixelLayoutGrayAlpha16: return TYPE_GRAYA_16;
    case PixelLayoutBGRX8: return TYPE_BGRA_8;  // the unused fourth byte sits where the alpha would
    case PixelLayoutBGRX16:
    case PixelLayoutBGRA16: return TYPE_BGRA_16;
    default: return 0;
    }
}

// At least one line described by its table row: shortcuts for depth changes and gray with alpha.
bool ConvertTableLines(const Line& s, uint8_t* d, const PixelFormat& dest, int64_t count)
{
    const int bS = s.format.GetBitsPerChannel(), bD = dest.GetBitsPerChannel();
    if ((bS != 8 && bS != 16) || (bD != 8 && bD != 16))
        return false;
    const ColourModel mS = s.format.GetColourModel(true), mD = dest.GetColourModel(true);
    if (mS == mD && mS != ColourModelUnknown) {
        // Equal depths between own layouts are left to the per-pixel conversions; those write no
        // word-described layout and read only a few, so a line with a word on one side is copied here.
        if (bS != bD || s.format.IsCustom() || dest.IsCustom()) {
            CopyMatchingSamples(s, d, dest, count);
            return true;
        }
        return false;
    }
    if (mS == ColourModelGrayAlpha && (dest.HasId(PixelLayoutBGRA8) || dest.HasId(PixelLayoutBGRA16)) &&
        !(bS == 8 && bD == 16)) {
        const SampleOrder so = OrderOf(s.format);
        const int gray = so.Find(kRoleGray), alpha = so.Find(kRoleExtra0);
        if (gray < 0 || alpha < 0)
            return false;
        const int sb = bS / 8, db = bD / 8;
        const int sStep = s.format.GetBytesPerPixel(), dStep = dest.GetBytesPerPixel();
        for (int64_t x = 0; x < count; ++x) {
            const uint8_t* p = s.pixels + x * sStep;
            uint8_t* q = d + x * dStep;
            for (int c = 0; c < 3; ++c)
                CopySample(p + gray * sb, bS, q + c * db, bD);
            CopySample(p + alpha * sb, bS, q + 3 * db, bD);
        }
        return true;
    }
    return false;
}

bool ConvertPixelByPixel(const Line& s, uint8_t* d, const PixelFormat& dest, int count)
{
    IxaImage from(const_cast<uint8_t*>(s.pixels), count, 1, s.format);
    IxaImage to(d, count, 1, dest);
    if (!from.HasPixels() || !to.HasPixels())
        return false;
    from.BlitTo(to, 0, 0, 0);
    return true;
}

}  // namespace

IxaThreadLock& GlobalLcmsLock()
{
    return Engine().lock;
}

bool ConvertPixelLine(PixelFormat source, const void* sourceLine, void* destLine, PixelFormat dest,
                      bool keepDestAlpha, int count, bool allowPixelFallback, bool useInputProfile)
{
    if (count == 0)
        return true;
    if (count < 0 || !sourceLine || !destLine || !source.IsValid() || !dest.IsValid())
        return false;
    ColourEngine& e = Engine();
    const auto* src = static_cast<const uint8_t*>(sourceLine);
    auto* dst = static_cast<uint8_t*>(destLine);
    const bool sameFormat = source.IsSameAs(dest);
    auto copy = [&] {
        std::memmove(dst, src, size_t((int64_t(count) * source.GetBitsPerPixel() + 7) / 8));
        return true;
    };
    if (sameFormat && !(useInputProfile && e.hasInputProfile.load()))
        return copy();

    EngineLockGuard guard(e.lock);
    cmsHPROFILE profile = useInputProfile ? e.inputProfile.h : nullptr;
    if (sameFormat && !profile)
        return copy();

    Line s{source, src};
    if (source.HasLcmsType() && NeedsNarrowing(source.GetLcmsType())) {
        const uint32_t word = source.GetLcmsType();
        const uint64_t bytes = uint64_t(count) * uint64_t(SampleCount(word)) * 2;
        if (!e.narrowLine.SetSize(bytes, 4))
            return false;
        NarrowSamples(word, src, reinterpret_cast<uint16_t*>(e.narrowLine.data), count);
        s = {PixelFormat::FromLcmsType(NarrowedWord(word)), e.narrowLine.data, T_FLOAT(word) != 0};
    }

    if (s.format.HasLcmsType() && dest.HasLcmsType())
        return ConvertWordLines(e, s, dst, dest, keepDestAlpha, count, profile);
    if (s.format.HasLcmsType()) {
        const uint32_t standIn = WordStandingInFor(s.format.GetLcmsType(), dest);
        if (standIn != 0)
            return ConvertWordLines(e, s, dst, PixelFormat::FromLcmsType(standIn), keepDestAlpha, count, nullptr);
    }
    if (ConvertTableLines(s, dst, dest, count))
        return true;
    return allowPixelFallback && ConvertPixelByPixel(s, dst, dest, count);
}

bool ConvertPaletteLine(const void* sourceLine, void* destLine, PixelFormat source, PixelFormat dest,
                        bool keepDestAlpha, int count, const uint32_t* palette, uint32_t paletteCount)
{
    if (!palette)
        return ConvertPixelLine(source, sourceLine, destLine, dest, keepDestAlpha, count, true, true);
    if (count == 0)
        return true;
    const int bits = source.GetBitsPerPixel();
    if (count < 0 || !sourceLine || !destLine || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return false;
    auto* argb = static_cast<uint32_t*>(MemAlloc(size_t(count) * sizeof(uint32_t)));
    if (!argb)
        return false;
    const auto* p = static_cast<const uint8_t*>(sourceLine);
    const unsigned mask = (1u << bits) - 1;
    const uint32_t entries = paletteCount == 0 ? mask + 1 : paletteCount;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bit = i * bits;
        const unsigned index = (p[bit >> 3] >> (bit & 7)) & mask;
        argb[i] = index < entries ? palette[index] : 0xFF000000u;
    }
    const bool done = ConvertPixelLine(PixelFormat(PixelLayoutBGRA8), argb, destLine, dest, true, count, true, true);
    MemFree(argb);
    return done;
}

bool SetInputIccProfile(const void* data, size_t size)
{
    ColourEngine& e = Engine();
    EngineLockGuard guard(e.lock);
    if (!data)
        size = 0;
    if (e.profileKnown && e.profileBytes.size == size &&
        (size == 0 || std::memcmp(e.profileBytes.data, data, size) == 0))
        return false;
    e.transform.Reset();
    e.inputProfile.Reset();
    // Without a copy to compare with, the next profile must count as a change whatever it is.
    e.profileKnown = e.profileBytes.SetSize(size, 4);
    if (e.profileKnown && size > 0)
        std::memcpy(e.profileBytes.data, data, size);
    if (size > 0 && size <= UINT32_MAX)
        e.inputProfile.Reset(cmsOpenProfileFromMem(data, cmsUInt32Number(size)));
    e.hasInputProfile.store(e.inputProfile.h != nullptr);
    return true;
}

void RegisterLcmsPlugins()
{
    static std::once_flag once;
    std::call_once(once, [] {
        EngineLockGuard guard(Engine().lock);
        cmsPlugin(&s_formatterPlugin);
    });
}

void ReleaseColourEngine()
{
    ColourEngine& e = Engine();
    EngineLockGuard guard(e.lock);
    e.Release();
}
