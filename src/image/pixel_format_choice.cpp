/*
 * Packs model cost, alpha difference and depth difference into one number, so alpha and then depth
 * decide only between candidates of equal model cost, and the chooser keeps the lowest.
 */
#include "image/pixel_format_choice.h"

namespace {

// Rows: the wanted colour model, columns: the candidate's, both 1 (paletted) to 8 (Lab).
constexpr uint32_t kModelCost[8][8] = {
    {9, 3, 4, 0, 0, 1, 5, 8},  // paletted
    {9, 0, 1, 2, 2, 3, 5, 8},  // gray
    {9, 2, 0, 3, 3, 1, 5, 8},  // gray with alpha
    {9, 4, 5, 0, 0, 1, 3, 8},  // RGB
    {9, 4, 5, 0, 0, 2, 3, 8},  // BGR
    {9, 5, 4, 1, 2, 0, 3, 8},  // RGB with alpha
    {9, 4, 5, 1, 3, 2, 0, 8},  // CMYK
    {9, 5, 6, 1, 2, 3, 4, 0},  // Lab
};

int AlphaChannels(PixelFormat format)
{
    return format.GetChannelCount() - format.GetColourChannelCount();
}

}  // namespace

uint32_t PixelFormatChoiceScore(PixelFormat candidate, PixelFormat wanted)
{
    // Without the alpha flag, a custom word with extra channels counts as its plain model; its
    // alpha shows only in the difference below.
    const int wantedModel = wanted.GetColourModel();
    const int candidateModel = candidate.GetColourModel();
    uint32_t cost = 999;
    if (wantedModel >= 1 && wantedModel <= 8 && candidateModel >= 1 && candidateModel <= 8)
        cost = kModelCost[wantedModel - 1][candidateModel - 1];
    // A shortfall wraps high: id 20 for wanted id 22 gives -1, hence 255, and scores 65536 + 65280
    // + 0 = 130816.
    const uint32_t alpha = uint32_t(AlphaChannels(candidate) - AlphaChannels(wanted)) & 0xFF;
    const uint32_t depth = uint32_t(candidate.GetBitsPerChannel() - wanted.GetBitsPerChannel()) & 0xFF;
    return cost * 65536 + alpha * 256 + depth;
}

PixelFormat ChooseBestPixelFormat(const PixelFormat* accepted, int count, PixelFormat wanted)
{
    if (!accepted || count <= 0 || (count == 1 && accepted[0].IsSameAs(PixelFormat())))
        return wanted;
    int best = 0;
    uint32_t bestScore = UINT32_MAX;
    for (int i = 0; i < count; ++i) {
        // Score 0 does not prove equality: ids 20 and 21 score 0 against each other, so an earlier
        // 20 would otherwise beat an exact 21.
        if (accepted[i].IsSameAs(wanted))
            return accepted[i];
        const uint32_t score = PixelFormatChoiceScore(accepted[i], wanted);
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return accepted[best];
}
