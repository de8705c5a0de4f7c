// What both native runners' `main` share: the real streams and error box around run_studio, and
// the last word when memory runs out.
#include "studio/studio_main.hpp"

#include <new>

#include "platform/console.hpp"

namespace kalvix::studio {

namespace {

class SystemHost final : public EntryHost {
public:
    void write_stdout(std::string_view text) override { platform::write_stdout(text); }
    void write_stderr(std::string_view text) override { platform::write_stderr(text); }
    void show_error_box(std::string_view caption, std::string_view text) override {
        platform::show_error_box(caption, text);
    }
};

}  // namespace

int studio_main(std::span<const NativeArgument> arguments, const Runner& runner) {
    platform::protect_standard_streams();
    SystemHost host;
    try {
        return run_studio(arguments, host, runner);
    } catch (const std::bad_alloc&) {
        // Even the report ran out of memory: no new text, what is left may not hold it.
        host.write_stderr(PROGRAM_TITLE);
        host.write_stderr(". Out of memory.\n");
        return 1;
    } catch (...) {
        host.write_stderr(PROGRAM_TITLE);
        host.write_stderr(". An unexpected error ended the studio.\n");
        return 1;
    }
}

}  // namespace kalvix::studio
