#pragma once
// What a preview's render worker, its window and its handler share, and what the window owns.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kalvix {

// The finished picture: width x height pixels 0x00RRGGBB, rows from the top.
struct PreviewImage {
    std::vector<std::uint32_t> pixels;
    std::size_t width = 0;
    std::size_t height = 0;
};

// A load or render that failed; the window only shows that it failed, never the text.
struct PreviewError {
    std::string message;
};

// The worker's result: none yet, a picture or a failure.
using PreviewResult = std::variant<std::monostate, PreviewImage, PreviewError>;

class PreviewShared {
public:
    // Set once, by the handler, to make the worker, the loader and the renderer give up.
    std::atomic<bool> cancel{false};

    // Runs fn(slot) under the lock, unless the lock is poisoned: a failure escaping fn poisons it
    // (and is passed on), and every later holder leaves the slot alone. False when poisoned.
    template <class Fn>
    bool with_slot(Fn&& fn) {
        std::lock_guard guard(lock_);
        if (poisoned_) return false;
        try {
            fn(slot_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
        return true;
    }

    // Replaces what the slot holds by result; false (and result dropped) when poisoned.
    bool put(PreviewResult result);

    // The slot's content, leaving it empty; none when the lock is poisoned.
    PreviewResult take();

private:
    std::mutex lock_;
    bool poisoned_ = false;
    PreviewResult slot_;
};

// What a preview window owns.
struct PreviewWindowState {
    std::optional<PreviewImage> image;
    std::shared_ptr<PreviewShared> shared;
    bool failed = false;
};

// The window's poll: moves the worker's result, if there is one, into the state. True when one
// arrived; the window then stops polling and paints again.
bool poll_result(PreviewWindowState& state);

}  // namespace kalvix
