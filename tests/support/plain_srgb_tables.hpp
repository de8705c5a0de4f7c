#pragma once
// The sRGB tables built plainly from their formulas, in single precision, for tests to hold the
// renderer's own tables and shading against.
#include <algorithm>
#include <array>
#include <cmath>

namespace kalvix::testing {

struct PlainSrgbTables {
    std::array<float, 256> to_linear;  // sRGB byte -> linear light
    std::array<float, 4097> to_srgb;   // linear i / 4096 -> display value

    PlainSrgbTables() {
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            to_linear[i] = c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
        }
        for (int i = 0; i <= 4096; ++i) {
            const float x = std::min(1.0f, static_cast<float>(i) / 4096.0f);
            to_srgb[i] = x <= 0.0031308f ? x * 12.92f : std::pow(x, 1.0f / 2.4f) * 1.055f - 0.055f;
        }
    }
};

}  // namespace kalvix::testing
