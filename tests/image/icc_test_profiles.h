// ICC profiles made with Little CMS for the tests, as the bytes a file would carry.
#pragma once

#include <cstdint>
#include <string>

#include <lcms2.h>

namespace icctest {

inline std::string SaveAndClose(cmsHPROFILE profile)
{
    std::string bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, &bytes[0], &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

inline std::string SrgbProfile()
{
    return SaveAndClose(cmsCreate_sRGBProfile());
}

inline std::string GrayProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    std::string bytes = SaveAndClose(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

inline std::string LabProfile()
{
    return SaveAndClose(cmsCreateLab4Profile(nullptr));
}

inline std::string CmykProfile()
{
    return SaveAndClose(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
}

inline std::string CmyProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    std::string bytes = SaveAndClose(cmsCreateLinearizationDeviceLink(cmsSigCmyData, curves));
    cmsFreeToneCurve(linear);
    return bytes;
}

// An sRGB profile grown past `minimumSize` bytes by a private tag of varied bytes, as large vendor
// profiles are (several JPEG markers' worth).
inline std::string LargeRgbProfile(uint32_t minimumSize)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    std::string filler(minimumSize, '\0');
    for (uint32_t i = 0; i < minimumSize; ++i)
        filler[i] = char((i * 2654435761u) >> 24);
    cmsWriteRawTag(profile, cmsTagSignature(0x7a7a7a7a), filler.data(), cmsUInt32Number(filler.size()));
    return SaveAndClose(profile);
}

}  // namespace icctest
