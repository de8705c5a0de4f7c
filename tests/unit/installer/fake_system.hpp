#pragma once
// An in-memory registry, file system and shell behind the installer's system seam, with a hook that
// makes chosen calls fail the way the system's calls do.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/system.hpp"

namespace kalvix::installer::testing {

struct FakeValue {
    std::u16string name;
    std::uint32_t type = REG_SZ_TYPE;
    std::vector<std::uint8_t> bytes;
};

struct FakeKey {
    std::u16string name;
    std::map<std::u16string, FakeKey> subkeys;    // by upper-case name
    std::map<std::u16string, FakeValue> values;  // by upper-case name
};

enum class Call { create_key, open_key, set_string, query_value, delete_value, delete_tree };

class FakeSystem final : public System {
public:
    FakeKey current_user;
    FakeKey local_machine;

    // Files that exist, and folders with the final path the system gives for them.
    std::vector<std::u16string> files;
    std::map<std::u16string, std::u16string> folders;  // upper-case folder -> final path
    std::u16string current_directory = u"C:\\work";
    PathAnswer program{0, u"C:\\Kalvix Tools\\kalvix_install.exe"};
    std::vector<Units> command_arguments;

    int notifications = 0;
    struct Box {
        std::string caption, text;
        std::uint32_t flags;
    };
    std::vector<Box> boxes;

    // Called before each registry call with the key path ("HKCU\..." or "HKCR\..." for opens and
    // creations, the opened key's path otherwise) and the value name; a non-zero answer is what the
    // call returns instead, changing nothing.
    std::function<std::uint32_t(Call, const std::string& key, const std::string& name)> fault;

    FakeSystem();

    // Test setup and inspection, in UTF-8. put writes a REG_SZ value with one terminating NUL.
    void put(FakeKey& root, const std::string& key, const std::string& name, const std::string& data);
    void put_raw(FakeKey& root, const std::string& key, const std::string& name, std::uint32_t type,
                 std::vector<std::uint8_t> bytes);
    void add_key(FakeKey& root, const std::string& key);
    bool has_key(const FakeKey& root, const std::string& key) const;
    // A value as stored, of any type; null when it is absent.
    const FakeValue* find_value(const FakeKey& root, const std::string& key, const std::string& name) const;
    // A REG_SZ value's text without its trailing NULs.
    std::optional<std::string> get(const FakeKey& root, const std::string& key, const std::string& name) const;
    // Every value as "key|name=data", sorted; the key in its stored letter case.
    std::vector<std::string> dump(const FakeKey& root) const;
    // A folder that exists, with the path the system resolves it to (itself by default).
    void add_folder(const std::u16string& folder, const std::u16string& final_path = {});
    void add_file(const std::u16string& path);
    // kalvix.exe and kalvix-preview.dll in C:\Kalvix Tools, beside the default program path.
    void add_kalvix_files();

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
    PathAnswer executable_path() override { return program; }
    std::vector<Units> arguments() override { return command_arguments; }
    void notify_association_changed() override { ++notifications; }
    void message_box(const char16_t* caption, const char16_t* text, std::uint32_t flags) override;
    std::string os_error_text(std::uint32_t code) override;

    int open_handles() const { return static_cast<int>(handles_.size()); }

private:
    struct Handle {
        bool classes = false;  // HKEY_CLASSES_ROOT: per-user classes, then machine-wide
        std::u16string path;   // below the root
    };
    std::map<Key, Handle> handles_;
    Key next_handle_ = 1;

    std::uint32_t check(Call call, const std::u16string& key, const char16_t* name);
};

// A fake with kalvix.exe and kalvix-preview.dll beside the default program path.
struct KalvixFolderTest : ::testing::Test {
    FakeSystem fake;
    KalvixFolderTest() { fake.add_kalvix_files(); }
};

std::u16string units(const std::string& utf8);
// The bytes of UTF-16 units as the registry stores them.
std::vector<std::uint8_t> bytes_of(std::u16string_view units);
std::string utf8(std::u16string_view units);

}  // namespace kalvix::installer::testing
