#include "base/local_path.hpp"

#include <array>

namespace kalvix {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names that Windows opens as devices in every folder (con, nul, com1 ...), also with an
// extension or trailing spaces.
bool is_device_name(std::string_view component) {
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    if (stem.size() < 3 || stem.size() > 7) return false;
    std::array<char, 8> name{};
    for (std::size_t i = 0; i < stem.size(); ++i) name[i] = lower(stem[i]);
    const std::string_view n(name.data(), stem.size());
    if (n == "con" || n == "prn" || n == "aux" || n == "nul" || n == "conin$" || n == "conout$") return true;
    if (n.size() == 4 && (n.starts_with("com") || n.starts_with("lpt")) && n[3] >= '0' && n[3] <= '9') return true;
    // COM and LPT with a superscript digit, in UTF-8.
    if (n.size() == 5 && (n.starts_with("com") || n.starts_with("lpt")) && static_cast<unsigned char>(n[3]) == 0xC2) {
        const auto d = static_cast<unsigned char>(n[4]);
        return d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    return false;
}

}  // namespace

bool is_relative_local_path(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '/' || text.front() == '\\') return false;
    if (text.find(':') != std::string_view::npos) return false;
    // A NUL would end the name early when it is handed to the system.
    if (text.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view component = text.substr(start, end - start);
        if (component == "..") return false;
        // Windows drops trailing dots and spaces from names, so ".. " or "..." could climb out.
        if (component != "." && !component.empty() && (component.back() == '.' || component.back() == ' ')) {
            return false;
        }
        if (is_device_name(component)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace kalvix
