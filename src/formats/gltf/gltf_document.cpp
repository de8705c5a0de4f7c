/*
 * Turns an accessor's component type and element type into byte and component counts, and finds a
 * primitive attribute's accessor by its name.
 */
#include "formats/gltf/gltf_document.hpp"

#include <algorithm>

namespace kalvix::gltf {

std::size_t component_size(ComponentType type) noexcept {
    switch (type) {
        case ComponentType::I8:
        case ComponentType::U8: return 1;
        case ComponentType::I16:
        case ComponentType::U16: return 2;
        case ComponentType::U32:
        case ComponentType::F32: return 4;
    }
    // Reached only when the value is none of the enumerators, as a cast from a raw number can
    // make; the size is then 0.
    return 0;
}

std::size_t component_count(AccessorType type) noexcept {
    switch (type) {
        case AccessorType::Scalar: return 1;
        case AccessorType::Vec2: return 2;
        case AccessorType::Vec3: return 3;
        case AccessorType::Vec4: return 4;
        case AccessorType::Mat2: return 4;
        // MAT2 has 4 components, MAT3 has 9 and MAT4 has 16.
        case AccessorType::Mat3: return 9;
        case AccessorType::Mat4: return 16;
    }
    return 0;
}

std::optional<std::size_t> find_attribute(const Primitive& primitive, std::string_view name) {
    // A linear scan in which the first pair whose key equals `name` wins.
    for (const auto& [key, accessor] : primitive.attributes) {
        if (key == name) return accessor;
    }
    return std::nullopt;
}

}  // namespace kalvix::gltf
