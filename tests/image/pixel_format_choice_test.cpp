/*
 * Checks how a wanted pixel format is matched against a list of accepted ones. The choice table
 * expects the entry with the lowest score, and the earlier entry on a tie. The score test pins
 * down the packed number from PixelFormatChoiceScore that explains those choices. The last test
 * covers an empty list, a single entry and formats given by a colour-engine word.
 */
#include "image/pixel_format_choice.h"

#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

std::vector<PixelFormat> Formats(std::initializer_list<int> ids)
{
    std::vector<PixelFormat> formats;
    for (int id : ids)
        formats.push_back(PixelFormat(id));
    return formats;
}

TEST(ChooseBestPixelFormat, ChoicesOfTheEncoders)
{
    // Order matters in these lists because the first of equally good entries wins: 20 stands
    // before 21 here, and 19 before 20 in the next two.
    const std::vector<PixelFormat> bmp = Formats({10, 20, 21, 22});
    const std::vector<PixelFormat> png = Formats({10, 11, 12, 13, 19, 20, 22, 25, 27});
    const std::vector<PixelFormat> memory = Formats({19, 20, 21, 22});
    // Id 0 as the sole entry accepts any format, so the wanted one comes back unchanged.
    const std::vector<PixelFormat> anything = Formats({0});
    const struct {
        const char* what;
        const std::vector<PixelFormat>& accepted;
        int wanted;
        int chosen;
    } cases[] = {
        {"BMP: 32 bit ARGB is accepted as it is", bmp, 22, 22},
        {"BMP: 64 bit ARGB keeps its alpha", bmp, 27, 22},
        {"BMP: 48 bit RGB ties 20 and 21, the first wins", bmp, 25, 20},
        {"BMP: CMYK goes to RGB", bmp, 23, 20},
        {"BMP: 16 bit gray stays gray", bmp, 11, 10},
        {"BMP: paletted goes to RGB", bmp, 5, 20},
        {"PNG: 64 bit CMYK goes to 48 bit RGB", png, 28, 25},
        {"PNG: gray with alpha 16 is accepted", png, 13, 13},
        {"PNG: 32 bit RGB loses its padding; BGR costs the same and comes first", png, 21, 19},
        {"in memory: ARGB", memory, 22, 22},
        {"in memory: 48 bit BGR goes to 24 bit BGR", memory, 24, 19},
        {"in memory: gray costs the same for BGR and RGB, 19 first", memory, 10, 19},
        {"any format: the wanted one", anything, 27, 27},
    };
    for (const auto& c : cases) {
        const PixelFormat chosen =
            ChooseBestPixelFormat(c.accepted.data(), int(c.accepted.size()), PixelFormat(c.wanted));
        EXPECT_TRUE(chosen.HasId(c.chosen)) << c.what << ": got " << chosen.GetCode();
    }
}

TEST(ChooseBestPixelFormat, ScoresFavourMoreAlphaAndDepthOverLess)
{
    // cost x 65536 + alpha difference x 256 + depth difference, differences modulo 256.
    EXPECT_EQ(PixelFormatChoiceScore(PixelFormat(22), PixelFormat(27)), 248u);
    // Each difference is the first format minus the second. Losing alpha gives 0 - 1 = 255 and
    // dropping from 16 to 8 bits gives 8 - 16 = 248, so a loss scores worse than the gains of 1
    // and 8 in the next check.
    EXPECT_EQ(PixelFormatChoiceScore(PixelFormat(20), PixelFormat(27)), 1u * 65536 + 255 * 256 + 248);
    EXPECT_EQ(PixelFormatChoiceScore(PixelFormat(27), PixelFormat(20)), 1u * 65536 + 1 * 256 + 8);
    EXPECT_EQ(PixelFormatChoiceScore(PixelFormat(10), PixelFormat(23)), 4u * 65536);
    // A model outside the table costs 999.
    EXPECT_EQ(PixelFormatChoiceScore(PixelFormat(20), PixelFormat()) >> 16, 999u);
    EXPECT_EQ(PixelFormatChoiceScore(PixelFormat(), PixelFormat(20)) >> 16, 999u);
}

TEST(ChooseBestPixelFormat, DegenerateLists)
{
    EXPECT_TRUE(ChooseBestPixelFormat(nullptr, 0, PixelFormat(20)).HasId(20));
    const PixelFormat one[] = {PixelFormat(10)};
    // A single entry is returned however poorly it fits, here gray for ARGB.
    EXPECT_TRUE(ChooseBestPixelFormat(one, 1, PixelFormat(27)).HasId(10));
    // A custom format equal to the wanted one is taken as it is.
    const PixelFormat custom[] = {PixelFormat(20), PixelFormat(int(TYPE_RGBA_16))};
    EXPECT_EQ(ChooseBestPixelFormat(custom, 2, PixelFormat(int(TYPE_RGBA_16))).GetCode(), int(TYPE_RGBA_16));
}

}  // namespace
