/*
 * Keeps a private copy of an ICC profile's bytes with a description, and asks Little CMS whether a
 * profile suits an image's pixel format. The two parts are independent: storing bytes does not
 * check them, so the caller runs the match first, as ImageInfo::SetIccProfile does.
 */
#include "image/icc_profile.h"

#include <cstdlib>
#include <cstring>

#include <lcms2.h>

#include "image/image_info.h"

namespace {

const char kDefaultDescription[] = "ICC Color Profile";

}  // namespace

IccProfile::IccProfile() : m_description(kDefaultDescription) {}

IccProfile::~IccProfile()
{
    std::free(m_data);
}

bool IccProfile::Set(const void* bytes, uint32_t size, const char* description)
{
    // The old block goes before the copy is made, so bytes must not point into it. If malloc then
    // fails, the object stays empty under its new description.
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_description = description && *description ? description : kDefaultDescription;
    if (!bytes || size == 0)
        return true;
    m_data = static_cast<uint8_t*>(std::malloc(size));
    if (!m_data)
        return false;
    std::memcpy(m_data, bytes, size);
    m_size = size;
    return true;
}

bool IccProfileMatchesFormat(const qm::BasicImageInfo& info, const void* bytes, uint32_t size)
{
    if (!bytes || size == 0)
        return false;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, size);
    if (!profile)
        return false;
    // The signature is the file's own 32 bits: held as the library's enum type, a value outside its
    // enumerators would be undefined behaviour, so it is compared as a number.
    const uint32_t space = uint32_t(cmsGetColorSpace(profile));
    cmsCloseProfile(profile);

    const ColourModel model = info.GetPixelFormat().GetColourModel();
    // A colour model may have several rows or none: a gray profile against an RGB image matches no
    // row and is refused.
    static const struct {
        cmsColorSpaceSignature space;
        ColourModel model;
    } kFits[] = {
        {cmsSigLabData, ColourModelLab},       {cmsSigRgbData, ColourModelRgb},
        {cmsSigRgbData, ColourModelBgr},       {cmsSigRgbData, ColourModelRgbAlpha},
        {cmsSigGrayData, ColourModelGray},     {cmsSigGrayData, ColourModelGrayAlpha},
        {cmsSigCmykData, ColourModelCmyk},     {cmsSigCmyData, ColourModelCmyk},
    };
    for (const auto& fit : kFits) {
        if (uint32_t(fit.space) == space && fit.model == model)
            return true;
    }
    return false;
}
