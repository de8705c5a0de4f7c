/*
 * Shows an SDL error message box with no parent window; both views are copied into strings to get
 * their terminating NULs.
 */
#include <SDL.h>

#include <string>

#include "platform/console.hpp"

namespace kalvix::platform {

void show_error_box(std::string_view caption, std::string_view text) {
    const std::string caption_text(caption);
    const std::string message(text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_text.c_str(), message.c_str(), nullptr);
}

}  // namespace kalvix::platform
