#pragma once
// The standard streams and the error box. A windowed program may run with its standard streams
// absent or closed: writes to them are dropped without error.
#include <string_view>

namespace kalvix::platform {

// Makes absent standard streams harmless: on POSIX, descriptors 0 to 2 that are not open are
// pointed at /dev/null (so no later file or socket takes their number) and a broken pipe no
// longer ends the process. Call first thing in main.
void protect_standard_streams();

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// A modal message box with an error icon and one OK button; returns when it is dismissed. Failure
// to show it is ignored.
void show_error_box(std::string_view caption, std::string_view text);

}  // namespace kalvix::platform
