#pragma once
// The preview's model loader: a GLB file already in memory, read as load_model reads it from disk,
// with a cancel flag.
#include <atomic>
#include <cstdint>
#include <span>

#include "base/cancel.hpp"
#include "model/model.hpp"

namespace kalvix {

inline constexpr const char* NOT_A_GLB = "This file is not a binary glTF model.";

// Nothing outside bytes is read: buffers must be in the binary chunk or in data URIs, and an image
// found elsewhere leaves its meshes untextured. cancel is only read, at every point where the load
// asks to stop (see read_gltf_bytes_meshes) and in the normalisation; a set flag fails the load
// with "The preview was cancelled.".
Result<Model> load_glb_bytes(std::span<const std::uint8_t> bytes, const std::atomic<bool>& cancel);

// load_glb_bytes asking cancelled instead of reading a flag, at the same points.
Result<Model> load_glb_bytes(std::span<const std::uint8_t> bytes, CancelCheck cancelled);

}  // namespace kalvix
