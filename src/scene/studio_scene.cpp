/*
 * Gives StudioScene its entry points: load always fails, evaluate always reports an out-of-range
 * animation index, pose and rest_pose succeed without changing the scene, and joint_matrices
 * returns an empty list.
 */
#include "scene/studio_scene.hpp"

namespace kalvix {

Result<StudioScene> StudioScene::load(const std::filesystem::path&) { return fail("Not available yet."); }
Result<void> StudioScene::evaluate(std::size_t, float) { return fail("Animation index is out of range."); }
Result<void> StudioScene::pose(std::span<const Mat4>) { return {}; }
Result<void> StudioScene::rest_pose() { return {}; }
std::vector<std::vector<Mat4>> joint_matrices(std::span<const Skin>, std::span<const Mat4>) { return {}; }

}  // namespace kalvix
