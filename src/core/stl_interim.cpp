/*
 * Stub STL loader: each call fails with a not-supported message.
 */
#include "core/importers.hpp"

namespace kalvix {

Result<std::vector<Mesh>> load_stl(const std::filesystem::path&) {
    return fail("STL files are not supported yet.");
}

}  // namespace kalvix
