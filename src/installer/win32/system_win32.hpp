/*
 * Declares Win32System, the System implementation on Windows that the installer program uses.
 */
#pragma once
// The installer's system calls on Windows: the registry, the file system, the shell and MessageBoxW.
#include "installer/system.hpp"

namespace kalvix::installer {

// Final because the Win32 API supports only these calls; a fake registry implements System
// directly instead of deriving from this class.
class Win32System final : public System {
public:
    std::uint32_t create_key(const char16_t* key, Key* out) override;
    std::uint32_t open_key(Root root, const char16_t* key, Access access, Key* out) override;
    std::uint32_t set_string(Key key, const char16_t* name, const char16_t* data, std::uint32_t size) override;
    std::uint32_t query_value(Key key, const char16_t* name, std::uint32_t* type, char16_t* data,
                              std::uint32_t* size) override;
    std::uint32_t delete_value(Key key, const char16_t* name) override;
    std::uint32_t delete_tree(const char16_t* key) override;
    void close_key(Key key) override;
    bool equal_ignoring_case(const char16_t* first, const char16_t* second) override;
    PathAnswer full_path(const char16_t* path) override;
    PathAnswer final_folder_path(const char16_t* folder) override;
    bool is_existing_file(const char16_t* path) override;
    PathAnswer executable_path() override;
    std::vector<Units> arguments() override;
    void notify_association_changed() override;
    void message_box(const char16_t* caption, const char16_t* text, std::uint32_t flags) override;
    std::string os_error_text(std::uint32_t code) override;
};

}  // namespace kalvix::installer
