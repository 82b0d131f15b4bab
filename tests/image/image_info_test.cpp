/*
 * Checks the records that describe an image: size, pixel format, resolution and palette in the
 * basic one, and the ICC profile, Photoshop resources, metadata and alpha kind that the fuller one
 * adds. The pixel format steers the rest: it decides whether a palette exists and which profile is
 * kept, so the tests set it before they touch either. Copies are expected to own their palette and
 * extras rather than share them. The resolution helpers and the palette's own size checks are
 * tested apart from the records.
 */
#include "image/image_info.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "icc_test_profiles.h"
#include "image/exiv_metadata.h"
#include "image/icc_profile.h"

namespace {

TEST(BasicImageInfo, DefaultsOfANewRecord)
{
    qm::BasicImageInfo info;
    EXPECT_EQ(info.GetWidth(), 0);
    EXPECT_EQ(info.GetHeight(), 0);
    EXPECT_TRUE(info.GetPixelFormat().IsSameAs(PixelFormat()));
    EXPECT_EQ(info.GetXResolution(), 0.0);
    // The units start as inches although the value is 0, so a unit alone does not tell that a
    // resolution was given.
    EXPECT_EQ(info.GetXResolutionUnit(), UnitPixelsPerInch);
    EXPECT_EQ(info.GetYResolutionUnit(), UnitPixelsPerInch);
    EXPECT_EQ(info.GetPalette(), nullptr);
}

TEST(BasicImageInfo, PaletteExistsExactlyForPalettedFormats)
{
    const struct {
        int id;
        // 0 marks the formats that must have no palette, id 0 among them.
        uint32_t entries;
    } cases[] = {{2, 2}, {3, 4}, {4, 16}, {5, 256}, {10, 0}, {20, 0}, {0, 0}};
    for (const auto& c : cases) {
        qm::BasicImageInfo info;
        info.SetSizeAndFormat(3, 2, PixelFormat(c.id));
        if (c.entries == 0) {
            EXPECT_EQ(info.GetPalette(), nullptr) << c.id;
            continue;
        }
        ASSERT_NE(info.GetPalette(), nullptr) << c.id;
        EXPECT_EQ(info.GetPalette()->GetCount(), c.entries) << c.id;
        EXPECT_EQ(info.GetPalette()->GetEntrySize(), 4u) << c.id;
        EXPECT_EQ(info.GetPalette()->GetArgb()[c.entries - 1], 0u) << c.id;  // zero, never leftovers
        // Leaving the paletted formats drops the palette at once, so GetPalette has to be asked
        // again after a change of format.
        info.SetPixelFormat(PixelFormat(PixelLayoutBGR8));
        EXPECT_EQ(info.GetPalette(), nullptr) << c.id;
    }
}

TEST(BasicImageInfo, AssignCopiesSizeResolutionFormatAndPalette)
{
    qm::BasicImageInfo source;
    source.SetSizeAndFormat(640, 480, PixelFormat(PixelLayoutIndex8));
    // The palette came into being with the format above. One marked entry shows that the copy
    // takes the contents and not just the entry count.
    source.GetPalette()->GetArgb()[200] = 0xFF123456;
    // The axes get different units and values, so a copy that mixed them up or converted them
    // would show.
    source.SetXResolution(UnitPixelsPerCm, 118.0);
    source.SetYResolution(UnitPixelsPerInch, 300.0);

    qm::BasicImageInfo copy(source);
    EXPECT_EQ(copy.GetWidth(), 640);
    EXPECT_EQ(copy.GetHeight(), 480);
    EXPECT_TRUE(copy.GetPixelFormat().HasId(PixelLayoutIndex8));
    EXPECT_EQ(copy.GetXResolutionUnit(), UnitPixelsPerCm);
    EXPECT_DOUBLE_EQ(copy.GetYResolution(), 300.0);
    ASSERT_NE(copy.GetPalette(), nullptr);
    // The copy has a palette of its own; a shared one would let a change to one image recolour the
    // other.
    EXPECT_NE(copy.GetPalette(), source.GetPalette());
    EXPECT_EQ(copy.GetPalette()->GetArgb()[200], 0xFF123456u);

    // From a record without a format nothing of a palette is left behind.
    qm::BasicImageInfo empty;
    copy.Assign(empty);
    EXPECT_EQ(copy.GetPalette(), nullptr);
    EXPECT_EQ(copy.GetBytesPerLine(), 0);
}

TEST(BasicImageInfo, BytesPerLineAreComputedIn64Bits)
{
    // Bits are rounded up to whole bytes, with no padding beyond that: 3 pixels of 4 bits are 12
    // bits and take 2 bytes, and 10 pixels of 24 bits take 30 bytes, not 32. In the last row
    // 2,000,000,000 pixels of 8 bytes give 16,000,000,000, which a 32-bit product could not hold.
    const struct {
        int width, id;
        int64_t bytes;
    } cases[] = {
        {9, 2, 2},
        {3, 4, 2},
        {10, 20, 30},
        {1000000, 27, 8000000},
        {2000000000, 27, 16000000000},
    };
    for (const auto& c : cases) {
        qm::BasicImageInfo info;
        info.SetSizeAndFormat(c.width, 1, PixelFormat(c.id));
        EXPECT_EQ(info.GetBytesPerLine(), c.bytes) << c.width << " of id " << c.id;
    }
}

TEST(BasicImageInfo, ResolutionsConvertOnReadAndNeverOnWrite)
{
    qm::BasicImageInfo info;
    // Set takes the two values without units, and they count as pixels per inch here.
    info.Set(10, 10, PixelFormat(PixelLayoutBGR8), 299.6, 72.0);
    EXPECT_EQ(info.GetXResolutionUnit(), UnitPixelsPerInch);
    // Asking with UnitNone gives the stored value as it is.
    EXPECT_DOUBLE_EQ(info.GetXResolution(UnitNone), 299.6);
    EXPECT_EQ(info.GetXResolutionRounded(), 300);
    EXPECT_NEAR(info.GetXResolution(UnitPixelsPerCm), 299.6 / 2.54, 1e-9);
    // 72 / 2.54 is about 28.35, which rounds to 28.
    EXPECT_EQ(info.GetYResolutionRounded(UnitPixelsPerCm), 28);

    // Unit 11 changes the value only; a new unit is stored without converting the value.
    info.SetXResolution(UnitNone, 150.0);
    EXPECT_EQ(info.GetXResolutionUnit(), UnitPixelsPerInch);
    info.SetXResolution(UnitPixelsPerCm, 150.0);
    EXPECT_DOUBLE_EQ(info.GetXResolution(), 150.0);
    // 150 per centimetre times 2.54 is 381 per inch. Had the change of unit above converted the
    // value, this would still be 150.
    EXPECT_DOUBLE_EQ(info.GetXResolutionDpi(), 381.0);

    // Rounding stays inside the 32-bit range whatever a file says.
    info.SetXResolution(UnitPixelsPerInch, 1e300);
    EXPECT_EQ(info.GetXResolutionRounded(), INT32_MAX);
    // Not-a-number compares false with both ends of a range, so clamping alone may let it through
    // to an undefined conversion to int; 0 is the agreed answer.
    info.SetXResolution(UnitPixelsPerInch, std::nan(""));
    EXPECT_EQ(info.GetXResolutionRounded(), 0);
}

// An axis without a resolution takes the other axis's value converted to its own unit: 300 per
// inch becomes 300 / 2.54 per centimetre, and 100 per centimetre becomes 254 per inch. When both
// are missing, both become 96 per inch, even if their units said centimetres. Values that are set
// on both axes stay as they are, with no attempt to make the units agree.
TEST(ResolutionHelpers, ResolveDefaultResolution)
{
    const struct {
        const char* what;
        double x;
        SizeUnit xUnit;
        double y;
        SizeUnit yUnit;
        double wantX;
        SizeUnit wantXUnit;
        double wantY;
        SizeUnit wantYUnit;
    } cases[] = {
        {"both unset, units 11", 0, UnitNone, 0, UnitNone, 96, UnitPixelsPerInch, 96, UnitPixelsPerInch},
        {"y from x across units", 300, UnitPixelsPerInch, 0, UnitPixelsPerCm, 300, UnitPixelsPerInch, 300 / 2.54,
         UnitPixelsPerCm},
        {"x from y across units", 0, UnitPixelsPerInch, 100, UnitPixelsPerCm, 254, UnitPixelsPerInch, 100,
         UnitPixelsPerCm},
        {"0.4 counts as unset", 0.4, UnitPixelsPerCm, 0.4, UnitPixelsPerCm, 96, UnitPixelsPerInch, 96,
         UnitPixelsPerInch},
        {"both set stay", 72, UnitPixelsPerInch, 50, UnitPixelsPerCm, 72, UnitPixelsPerInch, 50, UnitPixelsPerCm},
        {"an unknown unit reads as inch", 200, SizeUnit(42), 0, UnitNone, 200, UnitPixelsPerInch, 200,
         UnitPixelsPerInch},
    };
    for (const auto& c : cases) {
        // The call changes its four arguments in place, so it works on copies of the constant row.
        double x = c.x, y = c.y;
        SizeUnit xUnit = c.xUnit, yUnit = c.yUnit;
        ResolveDefaultResolution(x, xUnit, y, yUnit);
        EXPECT_NEAR(x, c.wantX, 1e-9) << c.what;
        EXPECT_NEAR(y, c.wantY, 1e-9) << c.what;
        EXPECT_EQ(xUnit, c.wantXUnit) << c.what;
        EXPECT_EQ(yUnit, c.wantYUnit) << c.what;
    }
    EXPECT_EQ(GetDefaultResolution(), 96.0);
    EXPECT_FALSE(IsResolutionSet(std::nan("")));
    // A negative value counts as set, so a caller cannot take a set resolution to be positive.
    EXPECT_TRUE(IsResolutionSet(-1.5));
}

// The two numberings overlap: 2 means inches in TIFF's ResolutionUnit tag but centimetres as a
// unit code. Passing one where the other is expected would be off by a factor of 2.54 without any
// error. A missing unit, UnitNone or code 0, falls back to inches.
TEST(ResolutionHelpers, UnitCodes)
{
    EXPECT_EQ(ResolutionUnitToTiff(UnitPixelsPerCm), 3);
    EXPECT_EQ(ResolutionUnitToTiff(UnitPixelsPerInch), 2);
    EXPECT_EQ(ResolutionUnitToTiff(UnitNone), 2);
    EXPECT_EQ(ResolutionUnitToUnitCode(UnitPixelsPerCm), 2);
    EXPECT_EQ(ResolutionUnitToUnitCode(UnitPixelsPerInch), 1);
    EXPECT_EQ(UnitCodeToResolutionUnit(2), UnitPixelsPerCm);
    EXPECT_EQ(UnitCodeToResolutionUnit(1), UnitPixelsPerInch);
    EXPECT_EQ(UnitCodeToResolutionUnit(0), UnitPixelsPerInch);
}

// SetIccProfile returns true even when it drops the profile, so only GetIccProfile tells whether
// it was kept. A record without a format keeps none either, which is why the format has to be set
// first.
TEST(ImageInfo, KeepsOnlyProfilesThatFitThePixelFormat)
{
    const std::string rgb = icctest::SrgbProfile();
    const struct {
        const char* what;
        int id;
        bool kept;
    } cases[] = {
        {"RGB", 20, true}, {"BGR", 19, true}, {"RGB with alpha", 22, true},
        {"gray", 10, false}, {"no format yet", 0, false},
    };
    for (const auto& c : cases) {
        qm::ImageInfo info;
        info.SetSizeAndFormat(1, 1, PixelFormat(c.id));
        EXPECT_TRUE(info.SetIccProfile(rgb.data(), uint32_t(rgb.size()), "mine")) << c.what;
        EXPECT_EQ(info.GetIccProfile() != nullptr, c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(info.GetIccSize(), rgb.size()) << c.what;
            EXPECT_EQ(std::memcmp(info.GetIccData(), rgb.data(), rgb.size()), 0) << c.what;
            EXPECT_STREQ(info.GetIccDescription(), "mine") << c.what;
        }
    }
}

TEST(ImageInfo, ProfileCallsThatKeepOrReplaceTheStoredOne)
{
    const std::string rgb = icctest::SrgbProfile();
    const std::string gray = icctest::GrayProfile();
    qm::ImageInfo info;
    info.SetSizeAndFormat(1, 1, PixelFormat(PixelLayoutBGR8));
    ASSERT_TRUE(info.SetIccProfile(rgb.data(), uint32_t(rgb.size())));
    EXPECT_STREQ(info.GetIccDescription(), "ICC Color Profile");
    // Nothing given: the stored profile stays.
    EXPECT_TRUE(info.SetIccProfile(nullptr, 100));
    // A null pointer with a length and a pointer with length 0 both count as nothing given.
    EXPECT_TRUE(info.SetIccProfile(rgb.data(), 0));
    EXPECT_NE(info.GetIccProfile(), nullptr);
    // A profile that does not fit, or garbage, removes the old one and keeps nothing.
    EXPECT_TRUE(info.SetIccProfile(gray.data(), uint32_t(gray.size())));
    EXPECT_EQ(info.GetIccProfile(), nullptr);
    // With no profile stored, the shortcuts answer null and 0, so they can be called without
    // asking for the profile first.
    EXPECT_EQ(info.GetIccData(), nullptr);
    EXPECT_EQ(info.GetIccSize(), 0u);
    // Stored again so that the garbage has something to remove; otherwise the null check at the
    // end would prove nothing.
    ASSERT_TRUE(info.SetIccProfile(rgb.data(), uint32_t(rgb.size())));
    EXPECT_TRUE(info.SetIccProfile("not a profile", 13));
    EXPECT_EQ(info.GetIccProfile(), nullptr);
}

TEST(ImageInfo, CopiesCarryEveryExtra)
{
    const std::string rgb = icctest::SrgbProfile();
    qm::ImageInfo source;
    // The format comes first because the RGB profile below is kept only if it fits.
    source.Set(4, 3, PixelFormat(PixelLayoutBGRA8), 300, 300);
    source.SetAlphaKind(qm::ImageInfo::kAlphaUnassociated);
    ASSERT_TRUE(source.SetIccProfile(rgb.data(), uint32_t(rgb.size()), "Camera RGB"));
    ASSERT_TRUE(source.SetPhotoshopResources("8BIM....", 8));
    qmExiv* metadata = qmExiv::Create();
    ASSERT_NE(metadata, nullptr);
    // One Exif entry is enough to make HasExif true, which is how the copies are checked below.
    metadata->GetCollections().exifData["Exif.Image.Make"] = "Quormel";
    source.SetMetadata(metadata);

    qm::ImageInfo assigned;
    assigned = source;
    qm::ImageInfo constructed(source);
    // Assignment and copy construction are separate ways in, and both must carry the same extras.
    for (const qm::ImageInfo* copy : {&assigned, &constructed}) {
        EXPECT_EQ(copy->GetAlphaKind(), qm::ImageInfo::kAlphaUnassociated);
        ASSERT_NE(copy->GetIccProfile(), nullptr);
        EXPECT_NE(copy->GetIccProfile(), source.GetIccProfile());
        EXPECT_EQ(copy->GetIccSize(), rgb.size());
        // The description is not carried over: the copy has neither "Camera RGB" nor the default
        // "ICC Color Profile", but this fixed text.
        EXPECT_STREQ(copy->GetIccDescription(), "ICC Profile");
        ASSERT_NE(copy->GetPhotoshopResources(), nullptr);
        EXPECT_EQ(copy->GetPhotoshopResources()->GetSize(), 8u);
        EXPECT_EQ(std::memcmp(copy->GetPhotoshopResources()->GetData(), "8BIM....", 8), 0);
        ASSERT_NE(copy->GetMetadata(), nullptr);
        EXPECT_NE(copy->GetMetadata(), source.GetMetadata());
        EXPECT_TRUE(copy->GetMetadata()->HasExif());
    }

    // Assigning a record to itself keeps everything.
    qm::ImageInfo& self = assigned;
    // An Assign that cleared the target before reading the source would lose the extras here.
    self.Assign(self);
    EXPECT_NE(self.GetIccProfile(), nullptr);
    EXPECT_NE(self.GetMetadata(), nullptr);

    // Assigning a record without extras drops them, the alpha kind included.
    self.Assign(qm::ImageInfo());
    EXPECT_EQ(self.GetIccProfile(), nullptr);
    EXPECT_EQ(self.GetPhotoshopResources(), nullptr);
    EXPECT_EQ(self.GetMetadata(), nullptr);
    EXPECT_EQ(self.GetAlphaKind(), qm::ImageInfo::kAlphaNotSet);

    constructed.ClearExtras();
    EXPECT_EQ(constructed.GetIccProfile(), nullptr);
    EXPECT_EQ(constructed.GetMetadata(), nullptr);
    // Unlike assigning an empty record, ClearExtras leaves the alpha kind alone.
    EXPECT_EQ(constructed.GetAlphaKind(), qm::ImageInfo::kAlphaUnassociated);
}

TEST(ImageInfo, PhotoshopResourcesReplaceOnlyWithRealBytes)
{
    qm::ImageInfo info;
    // Giving nothing is no error: the call returns true, and whatever was stored before, here
    // nothing, stays.
    EXPECT_TRUE(info.SetPhotoshopResources(nullptr, 4));
    EXPECT_EQ(info.GetPhotoshopResources(), nullptr);
    ASSERT_TRUE(info.SetPhotoshopResources("abcd", 4));
    EXPECT_TRUE(info.SetPhotoshopResources("xyz", 0));
    ASSERT_NE(info.GetPhotoshopResources(), nullptr);
    EXPECT_EQ(std::memcmp(info.GetPhotoshopResources()->GetData(), "abcd", 4), 0);
    // Real bytes replace the old ones as a whole, so the size becomes 3 and nothing of "abcd"
    // remains.
    ASSERT_TRUE(info.SetPhotoshopResources("xyz", 3));
    EXPECT_EQ(info.GetPhotoshopResources()->GetSize(), 3u);
}

TEST(Palette, CreateChecksItsSizeBeforeAllocating)
{
    const uint8_t entries[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Palette palette;
    ASSERT_TRUE(palette.Create(2, 4, entries));
    // Entry 1 is the bytes 5, 6, 7, 8 read as a little-endian word, so the last byte, 8, ends up
    // on top, where alpha sits.
    EXPECT_EQ(palette.GetArgb()[1], 0x08070605u);
    ASSERT_TRUE(palette.Create(2, 3, entries));
    EXPECT_EQ(palette.GetArgb(), nullptr);  // 3-byte entries are no ARGB words
    EXPECT_EQ(palette.GetEntries()[5], 6);
    // The byte counts, 4294967295 x 4 and 16 x 4294967295, do not fit in 32 bits. A wrapped
    // product would allocate less than the count and entry size promise.
    EXPECT_FALSE(palette.Create(0xFFFFFFFF, 4, nullptr));
    EXPECT_FALSE(palette.Create(16, 0xFFFFFFFF, nullptr));
    // A refused Create leaves the palette empty; the two entries from the earlier call are gone.
    EXPECT_EQ(palette.GetCount(), 0u);
    EXPECT_EQ(palette.GetEntries(), nullptr);
    // The limit itself is still allowed, and without source entries the palette is zeroed up to
    // its last one.
    ASSERT_TRUE(palette.Create(Palette::kMaxEntries, 4, nullptr));
    EXPECT_EQ(palette.GetArgb()[Palette::kMaxEntries - 1], 0u);
}

}  // namespace
