/*
 * Decides whether a name from a model file is a plain relative path. It refuses rooted and
 * drive-like forms, then checks each component for "..".
 */
#include "core/local_path.hpp"

namespace kalvix {

bool is_relative_local_path(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '/' || text.front() == '\\') return false;
    if (text.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    // Components are split at both separators. The empty components from "a//b" or from a trailing
    // separator pass.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace kalvix
