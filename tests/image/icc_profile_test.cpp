/*
 * Checks the holder of an ICC profile, which keeps its own copy of the bytes with a description,
 * and the rule that decides whether a profile suits a pixel format. The profiles are built in
 * memory by the icctest helpers and matched against a record that carries little more than a
 * format.
 */
#include "image/icc_profile.h"

#include <cstring>

#include <gtest/gtest.h>

#include "icc_test_profiles.h"
#include "image/image_info.h"

namespace {

TEST(IccProfile, HoldsACopyAndADescription)
{
    IccProfile profile;
    EXPECT_EQ(profile.GetSize(), 0u);
    EXPECT_EQ(profile.GetData(), nullptr);
    EXPECT_STREQ(profile.GetDescription(), "ICC Color Profile");
    const char bytes[] = "0123456789";
    ASSERT_TRUE(profile.Set(bytes, 10, "Scanner"));
    // The holder must own its bytes, so that the caller's buffer may go away after Set.
    EXPECT_NE(profile.GetData(), reinterpret_cast<const uint8_t*>(bytes));
    EXPECT_EQ(std::memcmp(profile.GetData(), bytes, 10), 0);
    EXPECT_STREQ(profile.GetDescription(), "Scanner");
    // A second Set replaces everything: the size falls from 10 to 4, and an empty description
    // brings back the default instead of keeping "Scanner".
    ASSERT_TRUE(profile.Set(bytes, 4, ""));
    EXPECT_EQ(profile.GetSize(), 4u);
    EXPECT_STREQ(profile.GetDescription(), "ICC Color Profile");
}

TEST(IccProfileMatchesFormat, ColourSpaceAgainstColourModel)
{
    const std::string rgb = icctest::SrgbProfile();
    const std::string gray = icctest::GrayProfile();
    const std::string lab = icctest::LabProfile();
    const std::string cmyk = icctest::CmykProfile();
    const std::string cmy = icctest::CmyProfile();
    const struct {
        const char* what;
        // Refers to the strings above, which have to outlive the table.
        const std::string& profile;
        int id;
        bool fits;
    } cases[] = {
        {"RGB on 24 bit RGB", rgb, 20, true},
        {"RGB on 24 bit BGR", rgb, 19, true},
        {"RGB on ARGB", rgb, 22, true},
        {"RGB on 48 bit RGB", rgb, 25, true},
        {"RGB on gray", rgb, 10, false},
        {"RGB on paletted", rgb, 5, false},
        {"gray on gray", gray, 10, true},
        {"gray on gray with alpha", gray, 13, true},
        {"gray on RGB", gray, 20, false},
        {"CMYK on CMYK", cmyk, 23, true},
        {"CMY on CMYK", cmy, 28, true},
        {"CMYK on RGB", cmyk, 20, false},
        {"Lab on Lab", lab, int(TYPE_Lab_8), true},
        {"Lab on RGB", lab, 20, false},
    };
    for (const auto& c : cases) {
        // A helper returns an empty string when its profile cannot be made; without this stop, the
        // rows that expect no match could pass for the wrong reason.
        ASSERT_FALSE(c.profile.empty()) << c.what;
        qm::BasicImageInfo info;
        info.SetSizeAndFormat(1, 1, PixelFormat(c.id));
        EXPECT_EQ(IccProfileMatchesFormat(info, c.profile.data(), uint32_t(c.profile.size())), c.fits) << c.what;
    }
    qm::BasicImageInfo info;
    info.SetSizeAndFormat(1, 1, PixelFormat(PixelLayoutBGR8));
    EXPECT_FALSE(IccProfileMatchesFormat(info, "garbage!", 8));
    // 100 bytes do not even cover the 128-byte ICC header.
    EXPECT_FALSE(IccProfileMatchesFormat(info, rgb.data(), 100));  // cut short
    EXPECT_FALSE(IccProfileMatchesFormat(info, nullptr, 0));
    // A colour space the file makes up (outside the library's list) fits nothing.
    std::string unknown = rgb;
    // Bytes 16 to 19 of the header hold the colour space signature. The rest stays a good sRGB
    // profile, so only the signature can cause the refusal.
    unknown.replace(16, 4, std::string("\xC1\x48\x1E\x20", 4));
    EXPECT_FALSE(IccProfileMatchesFormat(info, unknown.data(), uint32_t(unknown.size())));
}

}  // namespace
