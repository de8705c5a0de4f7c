// Feeds arbitrary bytes to the preview's loader, once as it comes and once with a cancel check
// that says yes at an asking picked from the input: the cancelled load must fail with the cancel
// message when that asking came, and give the same outcome as the plain load otherwise. A loaded
// model is drawn small, cancelled the same way, and must match render when not stopped.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "preview/load_glb_bytes.hpp"
#include "render/render_internal.hpp"
#include "support/cancel_counter.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The same model, or the same message.
bool same(const kalvix::Result<kalvix::Model>& a, const kalvix::Result<kalvix::Model>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return a.error().message == b.error().message;
    if (a->meshes.size() != b->meshes.size()) return false;
    for (std::size_t m = 0; m < a->meshes.size(); ++m) {
        const auto& x = a->meshes[m];
        const auto& y = b->meshes[m];
        if (x.positions != y.positions || x.triangles != y.triangles || x.texture.has_value() != y.texture.has_value())
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    const std::span<const std::uint8_t> bytes(data, size);
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;

    const testing::CancelCounter never;
    const auto plain = load_glb_bytes(bytes, never.check());
    const testing::CancelCounter counter{1 + static_cast<int>(hash % 24)};
    const auto cancelled = load_glb_bytes(bytes, counter.check());
    if (counter.yes_at <= never.asked) {
        check(!cancelled && cancelled.error().message == "The preview was cancelled.");
        check(counter.asked == counter.yes_at);
    } else {
        check(same(plain, cancelled));
    }
    if (!plain) return 0;

    constexpr std::uint32_t SIDE = 48;
    const Camera camera = start_camera(plain->yaw_offset);
    std::vector<std::uint32_t> expected(SIDE * SIDE), drawn(SIDE * SIDE);
    RenderScratch scratch;
    render(scratch, expected, SIDE, SIDE, &*plain, camera);
    const testing::CancelCounter stop{1 + static_cast<int>((hash >> 8) % 24)};
    const bool finished = render_until(scratch, drawn, SIDE, SIDE, &*plain, camera, stop.check());
    check(finished == (stop.asked < stop.yes_at));
    if (finished) check(drawn == expected);
    return 0;
}
