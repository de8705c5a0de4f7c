/*
 * Stub OBJ importer: each call fails with a not-supported message.
 */
#include "core/importers.hpp"

namespace kalvix {

Result<std::vector<Mesh>> import_obj(const std::filesystem::path&) {
    return fail("OBJ files are not supported yet.");
}

}  // namespace kalvix
