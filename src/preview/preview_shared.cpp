/*
 * The mutex-guarded slot between render worker and window: put replaces it, take empties it, and
 * poll_result moves an arrival into the window's state.
 */
#include "preview/preview_shared.hpp"

#include <utility>

namespace kalvix {

bool PreviewShared::put(PreviewResult result) {
    // Moving a result cannot fail, so nothing can leave the lock poisoned here.
    return with_slot([&](PreviewResult& slot) { slot = std::move(result); });
}

PreviewResult PreviewShared::take() {
    PreviewResult out;
    with_slot([&](PreviewResult& slot) {
        out = std::move(slot);
        // Reset by hand, since a moved-from variant keeps its alternative and the next poll would
        // see it again.
        slot.emplace<std::monostate>();
    });
    return out;
}

bool poll_result(PreviewWindowState& state) {
    if (!state.shared) return false;
    PreviewResult result = state.shared->take();
    if (auto* image = std::get_if<PreviewImage>(&result)) {
        state.image = std::move(*image);
        return true;
    }
    if (std::holds_alternative<PreviewError>(result)) {
        state.failed = true;
        return true;
    }
    return false;
}

}  // namespace kalvix
