#include "platform/process.hpp"

namespace kalvix::platform {

namespace {

bool needs_quotes(std::wstring_view argument) {
    return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

}  // namespace

std::wstring windows_command_line(std::wstring_view program, std::wstring_view argument) {
    std::wstring line;
    line.reserve(program.size() + argument.size() * 2 + 6);
    line += L'"';
    line += program;
    line += L"\" ";
    if (!needs_quotes(argument)) {
        line += argument;
        return line;
    }
    // Backslashes are literal except in a run that ends at a quote: there each one is doubled,
    // and so are those before the closing quote.
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
    return line;
}

}  // namespace kalvix::platform
