#pragma once
// Failures are values: every fallible operation returns Result<T>, whose error carries the
// text shown to the user unchanged.
#include <expected>
#include <string>
#include <utility>

namespace kalvix {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace kalvix
