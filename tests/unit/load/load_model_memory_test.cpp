// Loading with too little memory: every allocation of a load, one at a time, is made the one that
// finds the memory exhausted, and each load must end with the format's one message and hand back
// everything it took. The test program's operator new is replaced here; it draws on a byte
// budget only while a test has set one on its own thread, and is plain malloc otherwise.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "load/load_model.hpp"
#include "support/gltf_builder.hpp"
#include "support/gltf_test_files.hpp"

namespace {

struct AllocationBudget {
    bool on = false;
    std::size_t left = 0;
    std::size_t allocations = 0;
    std::size_t releases = 0;
    std::size_t refusals = 0;
};
thread_local AllocationBudget budget;

// The sizes asked for while a budget is on, in order (only the thread that set it writes here).
std::array<std::size_t, 1 << 16> asked;

void* allocate(std::size_t size) {
    if (budget.on) {
        if (size > budget.left) {
            // What the load held is given back as the refusal unwinds it: from here on there
            // is room again, for the message above all.
            budget.left = SIZE_MAX;
            ++budget.refusals;
            throw std::bad_alloc();
        }
        budget.left -= size;
        if (budget.allocations < asked.size()) asked[budget.allocations] = size;
        ++budget.allocations;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    if (budget.on) ++budget.releases;
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using gltf_test::TempFolder;

constexpr const char* MODEL_OUT_OF_MEMORY = "There is not enough memory to read the model file.";
constexpr const char* GLTF_OUT_OF_MEMORY = "There is not enough memory to read the glTF file.";

struct Outcome {
    bool escaped = false;  // std::bad_alloc left load_model
    bool loaded = false;
    bool out_of_memory = false;  // failed with the expected message
    std::size_t allocations = 0;
    std::size_t releases = 0;
    std::size_t refusals = 0;
    std::array<char, 128> error{};  // the start of any other message, for the report
};

// One load with the given number of bytes to allocate from. Nothing in here may allocate but
// the load itself, so the result is only compared, never copied.
Outcome load_within(const fs::path& path, std::size_t bytes, const char* message) {
    Outcome outcome;
    budget = AllocationBudget{true, bytes, 0, 0, 0};
    try {
        const auto model = load_model(path);
        outcome.loaded = model.has_value() && !model->meshes.empty();
        outcome.out_of_memory = !model.has_value() && model.error().message == message;
        if (!model) model.error().message.copy(outcome.error.data(), outcome.error.size() - 1);
    } catch (const std::bad_alloc&) {
        outcome.escaped = true;
    }
    outcome.allocations = budget.allocations;
    outcome.releases = budget.releases;
    outcome.refusals = budget.refusals;
    budget = AllocationBudget{};
    return outcome;
}

// Loads path once with all the memory it wants, then once for each of its allocations with a
// budget that runs out exactly there.
void check_every_allocation_failing(const fs::path& path, const char* message) {
    SCOPED_TRACE(path.filename().string());
    const Outcome full = load_within(path, SIZE_MAX, message);
    ASSERT_TRUE(full.loaded);
    ASSERT_EQ(full.allocations, full.releases);
    ASSERT_LE(full.allocations, asked.size());
    const std::vector<std::size_t> sizes(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(full.allocations));
    ASSERT_GT(sizes.size(), 0u);
    std::size_t before = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (sizes[k] == 0) continue;
        const Outcome starved = load_within(path, before + sizes[k] - 1, message);
        ASSERT_EQ(starved.refusals, 1u) << "allocation " << k;
        ASSERT_FALSE(starved.escaped) << "allocation " << k;
        ASSERT_TRUE(starved.out_of_memory) << "allocation " << k << " of " << sizes.size() << " (" << sizes[k]
                                           << " bytes): " << starved.error.data();
        ASSERT_EQ(starved.allocations, starved.releases) << "allocation " << k;
        before += sizes[k];
    }
    EXPECT_TRUE(load_within(path, before, message).loaded);
}

TEST(LoadModelMemory, StlEndsWithTheMessage) {
    TempFolder folder;
    ByteList binary(80, ' ');
    gltf_test::put_u32(binary, 2);
    const float facets[2][12] = {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0}};
    for (const auto& facet : facets) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(facet);
        binary.insert(binary.end(), bytes, bytes + sizeof facet);
        binary.insert(binary.end(), {0, 0});
    }
    check_every_allocation_failing(folder.write("binary.stl", binary), MODEL_OUT_OF_MEMORY);
    const std::string ascii =
        "solid square\n"
        " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\n"
        " facet normal 0 0 1\n  outer loop\n   vertex 1 0 0\n   vertex 1 1 0\n   vertex 0 1 0\n  endloop\n endfacet\n"
        "endsolid square\n";
    check_every_allocation_failing(folder.write("ascii.stl", gltf_test::bytes_of(ascii)), MODEL_OUT_OF_MEMORY);
}

TEST(LoadModelMemory, ObjEndsWithTheMessage) {
    // Two models, a material library and every face form, so that each list the reader keeps
    // has to grow.
    TempFolder folder;
    folder.write("colours.mtl", gltf_test::bytes_of("newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n"));
    const std::string obj =
        "mtllib colours.mtl\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
        "o first\nusemtl red\nf 1 2 3 4\nf 1/1 2/2 3/3\n"
        "o second\nusemtl blue\nf 1/1/1 3/3/1 4//1\nf -4 -3 -2\n";
    check_every_allocation_failing(folder.write("two models.obj", gltf_test::bytes_of(obj)), MODEL_OUT_OF_MEMORY);
}

TEST(LoadModelMemory, GltfEndsWithTheMessage) {
    // A textured quad as GLB, and as glTF JSON with its buffer in a file beside it.
    TempFolder folder;
    testing::GltfBuilder b;
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    const int image = b.push("images", {{"bufferView", b.view(testing::rgba_png(2, 2, rgba))}, {"mimeType", "image/png"}});
    const int texture = b.push("textures", {{"source", image}});
    const int material = b.push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}});
    const nlohmann::json primitive = {
        {"attributes",
         {{"POSITION", b.positions({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})},
          {"TEXCOORD_0", b.uvs({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}}},
        {"indices", b.indices({0, 1, 2, 0, 2, 3})},
        {"material", material}};
    b.push("scenes", {{"nodes", {b.node({{"mesh", b.mesh(nlohmann::json::array({primitive}))}})}}});
    check_every_allocation_failing(folder.write("quad.glb", b.glb()), GLTF_OUT_OF_MEMORY);

    nlohmann::json document = nlohmann::json::parse(b.json_text());
    document["buffers"][0]["uri"] = "quad data.bin";
    folder.write("quad data.bin", b.bin);
    check_every_allocation_failing(folder.write("quad.gltf", gltf_test::bytes_of(document.dump())),
                                   GLTF_OUT_OF_MEMORY);
}

}  // namespace
}  // namespace kalvix
