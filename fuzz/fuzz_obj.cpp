// OBJ text, with one MTL library text after a NUL byte that every "mtllib" statement loads (names
// starting with "x" fail to open). The first byte sets the read size, so lines split across
// reads; the result must not depend on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/model.hpp"
#include "formats/obj/obj.hpp"
#include "formats/obj/obj_reader.hpp"

using namespace kalvix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 97;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view library;
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        library = text.substr(nul + 1);
        text = text.substr(0, nul);
    }
    const obj::MaterialLoader loader = [library](std::string_view name) -> std::expected<obj::MtlLibrary, obj::ObjError> {
        if (name.starts_with("x")) return std::unexpected(obj::ObjError::OpenFileFailed);
        return obj::parse_mtl(library);
    };

    auto contents = obj::parse_obj(text, loader);
    auto split = obj::parse_obj(text, loader, chunk);
    if (contents.has_value() != split.has_value()) __builtin_trap();
    if (!contents) {
        if (contents.error() != split.error()) __builtin_trap();
        return 0;
    }
    if (contents->models.size() != split->models.size()) __builtin_trap();
    for (std::size_t i = 0; i < contents->models.size(); ++i) {
        const auto& a = contents->models[i];
        const auto& b = split->models[i];
        if (a.indices != b.indices || a.material != b.material || a.positions.size() != b.positions.size()) {
            __builtin_trap();
        }
        // Every index names a vertex of its own model.
        for (const std::uint32_t index : a.indices) {
            if (index >= a.positions.size() / 3) __builtin_trap();
        }
        if (a.material && (!contents->materials || *a.material >= contents->materials->size())) __builtin_trap();
    }

    const std::vector<obj::ObjMaterial> none;
    auto meshes = obj_models_to_meshes(std::move(contents->models), contents->materials ? *contents->materials : none);
    for (const Mesh& mesh : meshes) {
        for (const float c : mesh.color) {
            if (!(c >= 0.0f && c <= 1.0f)) __builtin_trap();
        }
    }
    drop_empty_meshes(meshes);
    (void)normalize_model(meshes);
    return 0;
}
