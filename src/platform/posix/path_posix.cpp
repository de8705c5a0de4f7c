/*
 * Makes paths absolute by string work alone. A relative path is prefixed with the current
 * directory, split on slashes, and rebuilt from the parts that remain after "." and ".." are
 * folded.
 */
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.hpp"
#include "platform/path.hpp"

namespace kalvix::platform {

Result<std::filesystem::path> make_absolute(const std::filesystem::path& path) {
    const std::string& given = path.native();
    if (given.empty()) return fail("cannot make an empty path absolute");
    std::string joined;
    if (given.front() != '/') {
        std::error_code code;
        const std::filesystem::path current = std::filesystem::current_path(code);
        if (code) return fail(os_error_text(code.value()));
        joined = current.native() + "/";
    }
    joined += given;

    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // Empty parts come from doubled or trailing slashes.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." at the root is dropped, so "/.." stays "/".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // When nothing is left, as for "/" or "/a/..", the result is the root.
    if (result.empty()) return std::filesystem::path("/");
    // A trailing slash is kept. With current directory "/home/u", "../a/./b/" gives "/home/a/b/".
    if (given.back() == '/') result += '/';
    return std::filesystem::path(std::move(result));
}

}  // namespace kalvix::platform
