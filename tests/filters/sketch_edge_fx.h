// The sketch-edges recipe as an ImageMagick -fx expression over 16-bit RGB, so that ImageMagick can
// judge our bytes: each sample is taken back to its integer level and the result is an integer level
// again, so ImageMagick's own rounding cannot move it. Its edge virtual pixels repeat the border, as
// our inputs do. Test code only.
#pragma once

#include <string>

namespace testsupport {

// opacityWeight is the opacity in 1/16384 (Opacity x 16384 / 100, truncated).
inline std::string SketchFx(int opacityWeight, int multiply, int exponent)
{
    auto level = [](const char* at) {
        std::string sum;
        for (const char* channel : {"r", "g", "b"})
            sum += std::string(sum.empty() ? "" : "+") + "round(p" + at + "." + channel + "*65535)";
        return sum;
    };
    const std::string base = std::to_string(multiply) + "/10", power = std::to_string(exponent) + "/10";
    return "su=" + level("[0,-1]") + ";sd=" + level("[0,1]") + ";sl=" + level("[-1,0]") + ";sr=" + level("[1,0]") +
           ";dv=su-sd;dh=sr-sl;"
           "ee=floor(640/pow(" + base + "," + power + ")*pow((dv*dv+dh*dh)*pow(256/(3*65536),2)," + power +
           "/2)+0.5);ee=min(ee,16384);kk=floor(ee*" + std::to_string(opacityWeight) +
           "/16384);floor(round(u*65535)*(16384-kk)/16384)/65535";
}

}  // namespace testsupport
