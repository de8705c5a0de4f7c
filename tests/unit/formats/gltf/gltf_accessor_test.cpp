/*
 * Checks the typed accessor readers against buffers built by hand. A Fixture appends raw values to
 * one buffer and records views and accessors over it in a Document. The readers then get both the
 * document and the bytes from buffer_source. Each test writes its bytes first, then its views,
 * then its accessors, because a view takes its offset from what put returned and an accessor takes
 * its view index from view. When an accessor's kind, byte range or sparse data does not fit, the
 * readers are expected to return an empty result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "formats/gltf/gltf_accessor.hpp"

namespace kalvix::gltf {
namespace {

// One buffer, built up value by value, with views and accessors described in code.
struct Fixture {
    Document document;
    // Buffer 0 is the only one put writes to; a test may push further buffers after its last put
    // to show that unrelated buffers change nothing.
    std::vector<ByteList> buffers{ByteList{}};

    template <class T>
    std::size_t put(std::initializer_list<T> values) {
        // The returned offset is where the first of the new values starts, so callers can aim a
        // view at exactly these bytes.
        const std::size_t at = buffers[0].size();
        for (const T v : values) {
            std::uint8_t raw[sizeof(T)];
            // Copying through memcpy lays each value down in host byte order at any offset,
            // aligned or not, which the odd-offset test relies on.
            std::memcpy(raw, &v, sizeof v);
            buffers[0].insert(buffers[0].end(), raw, raw + sizeof v);
        }
        // After every put the document holds a single buffer whose byteLength is the bytes held so
        // far; this also drops any buffer a test added, so extra buffers must come after the last
        // put.
        document.buffers = {Buffer{std::nullopt, buffers[0].size()}};
        return at;
    }

    // Every view refers to buffer 0; an absent stride means elements are packed back to back.
    std::size_t view(std::size_t offset, std::size_t length, std::optional<std::size_t> stride = std::nullopt) {
        document.buffer_views.push_back(BufferView{0, offset, length, stride});
        return document.buffer_views.size() - 1;
    }

    std::size_t accessor(Accessor a) {
        document.accessors.push_back(a);
        return document.accessors.size() - 1;
    }

    // The byte source is built afresh on each call, so a read after a later put sees the new
    // bytes.
    BufferData data() const { return buffer_source(buffers); }
};

// Builds an accessor with no sparse part and the normalized flag left at its default; the expected
// texture coordinates and weights below are still scaled to 0..1, so that scaling follows from the
// component type.
Accessor packed(std::size_t view, ComponentType component, AccessorType type, std::size_t count,
                std::size_t offset = 0) {
    Accessor a;
    a.buffer_view = view;
    a.component_type = component;
    a.type = type;
    a.count = count;
    a.byte_offset = offset;
    return a;
}

TEST(AccessorReaders, PackedAndStrided) {
    Fixture f;
    // Interleaved: position (3 × f32) then texture coordinate (2 × u16), 16 bytes per vertex.
    std::size_t begin = f.buffers[0].size();
    // Each vertex is 12 bytes of floats followed by 4 bytes of u16, so the view has stride 16 and
    // length 3 × 16 = 48, and the texture coordinates start 12 bytes into each vertex.
    for (int v = 0; v < 3; ++v) {
        f.put<float>({float(v), float(v) + 0.5f, -float(v)});
        // v * 32767 gives 0, 32767 and 65534, all within u16; 65535 is the u16 maximum and must
        // read back as exactly 1.
        f.put<std::uint16_t>({std::uint16_t(v * 32767), 65535});
    }
    const std::size_t interleaved = f.view(begin, 48, 16);
    const std::size_t positions = f.accessor(packed(interleaved, ComponentType::F32, AccessorType::Vec3, 3));
    const std::size_t uvs = f.accessor(packed(interleaved, ComponentType::U16, AccessorType::Vec2, 3, 12));
    // The indices follow the interleaved block, at byte 48. The value 65535 must come back
    // unchanged, widened to 32 bits.
    const std::size_t indices_at = f.put<std::uint16_t>({2, 1, 0, 65535});
    const std::size_t index_view = f.view(indices_at, 8);
    const std::size_t indices = f.accessor(packed(index_view, ComponentType::U16, AccessorType::Scalar, 4));

    auto p = read_positions(f.document, positions, f.data());
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (std::vector<Vec3>{{0, 0.5f, -0.0f}, {1, 1.5f, -1}, {2, 2.5f, -2}}));
    auto t = read_texcoords(f.document, uvs, f.data());
    ASSERT_TRUE(t);
    // U16 texture coordinates are divided by 65535: 32767 becomes 32767/65535, just under one
    // half, and 65534 just under one.
    EXPECT_EQ(*t, (std::vector<Vec2>{{0, 1}, {32767.0f / 65535.0f, 1}, {65534.0f / 65535.0f, 1}}));
    auto i = read_indices(f.document, indices, f.data());
    ASSERT_TRUE(i);
    EXPECT_EQ(*i, (std::vector<std::uint32_t>{2, 1, 0, 65535}));
}

TEST(AccessorReaders, SameElementsWhereverTheyLie) {
    // Packed data at an aligned and at an odd offset, and the same data spread by a stride.
    Fixture f;
    // The layout is: six floats at 0..24, one padding byte at 24, the same floats again at 25..49,
    // then from 49 two triples each followed by a zero float, so 32 bytes with stride 16.
    const std::size_t aligned = f.put<float>({1, 2, 3, 4, 5, 6});
    f.put<std::uint8_t>({0});
    const std::size_t odd = f.put<float>({1, 2, 3, 4, 5, 6});
    const std::size_t spread = f.put<float>({1, 2, 3, 0, 4, 5, 6, 0});
    const std::vector<Vec3> expected{{1, 2, 3}, {4, 5, 6}};
    // All three views must give identical elements, so a reader may not assume either aligned or
    // packed data.
    for (const std::size_t view : {f.view(aligned, 24), f.view(odd, 24), f.view(spread, 32, 16)}) {
        auto p = read_positions(f.document, f.accessor(packed(view, ComponentType::F32, AccessorType::Vec3, 2)), f.data());
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, expected);
    }
    // Reading the odd-offset float bytes as U32 scalars gives the IEEE-754 bit patterns of 1.0f
    // and 2.0f. Index data is therefore copied as it is stored and not converted from float.
    const std::size_t odd_indices = f.view(odd, 8);
    auto i = read_indices(f.document, f.accessor(packed(odd_indices, ComponentType::U32, AccessorType::Scalar, 2)),
                          f.data());
    ASSERT_TRUE(i);
    EXPECT_EQ(*i, (std::vector<std::uint32_t>{0x3F800000u, 0x40000000u}));
}

TEST(AccessorReaders, NormalisedIntegers) {
    // Unsigned values divide by their type's maximum. Signed values divide by the positive maximum
    // and clamp at -1, which is why both -128 and -127 give -1.0.
    EXPECT_EQ(normalized_u8(255), 1.0f);
    EXPECT_EQ(normalized_u8(51), 0.2f);
    EXPECT_EQ(normalized_u16(65535), 1.0f);
    EXPECT_EQ(normalized_i8(-128), -1.0f);
    EXPECT_EQ(normalized_i8(-127), -1.0f);
    EXPECT_EQ(normalized_i8(127), 1.0f);
    EXPECT_EQ(normalized_i8(64), 64.0f / 127.0f);
    EXPECT_EQ(normalized_i16(-32768), -1.0f);
    EXPECT_EQ(normalized_i16(16384), 16384.0f / 32767.0f);

    Fixture f;
    // Three accessors of different kinds read these eight signed bytes through one view, so the
    // component type alone decides how the bytes are taken.
    const std::size_t bytes = f.put<std::int8_t>({-128, 127, 0, 64, 1, 2, 3, 4});
    const std::size_t view = f.view(bytes, 8);
    const std::size_t rotations = f.accessor(packed(view, ComponentType::I8, AccessorType::Vec4, 2));
    auto r = read_key_rotations(f.document, rotations, f.data());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], (Vec4{-1.0f, 1.0f, 0.0f, 64.0f / 127.0f}));
    // As U8, the byte written as -128 is 128, which gives 128/255 for the first weight.
    const std::size_t weights = f.accessor(packed(view, ComponentType::U8, AccessorType::Vec4, 2));
    auto w = read_weights(f.document, weights, f.data());
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[0], (Vec4{128.0f / 255.0f, 127.0f / 255.0f, 0.0f, 64.0f / 255.0f}));
    // Joints are not normalised: the same bytes come back as two sets of four integers.
    const std::size_t joints = f.accessor(packed(view, ComponentType::U8, AccessorType::Vec4, 2));
    auto j = read_joints(f.document, joints, f.data());
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, (std::vector<Joints>{{128, 127, 0, 64}, {1, 2, 3, 4}}));
}

TEST(AccessorReaders, KindsThatDoNotFitYieldNothing) {
    Fixture f;
    const std::size_t at = f.put<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The 64 bytes hold 16 floats, enough for every accessor here. Each refusal below comes from
    // the accessor's kind and never from its range.
    const std::size_t view = f.view(at, 64);
    const std::size_t vec2 = f.accessor(packed(view, ComponentType::F32, AccessorType::Vec2, 2));
    const std::size_t u32_vec4 = f.accessor(packed(view, ComponentType::U32, AccessorType::Vec4, 1));
    const std::size_t f32_scalar = f.accessor(packed(view, ComponentType::F32, AccessorType::Scalar, 4));
    const std::size_t i16_vec3 = f.accessor(packed(view, ComponentType::I16, AccessorType::Vec3, 1));
    const std::size_t mat4 = f.accessor(packed(view, ComponentType::F32, AccessorType::Mat4, 1));
    EXPECT_FALSE(read_positions(f.document, vec2, f.data()));
    EXPECT_FALSE(read_positions(f.document, i16_vec3, f.data()));  // positions are f32 only
    EXPECT_FALSE(read_weights(f.document, u32_vec4, f.data()));
    EXPECT_FALSE(read_joints(f.document, u32_vec4, f.data()));
    EXPECT_FALSE(read_indices(f.document, f32_scalar, f.data()));
    // Only a handful of accessors exist, so index 99 is past the list and also yields nothing.
    EXPECT_FALSE(read_positions(f.document, 99, f.data()));
    auto times = read_key_times(f.document, f32_scalar, f.data());
    ASSERT_TRUE(times);
    EXPECT_EQ(*times, (std::vector<float>{1, 2, 3, 4}));
    auto matrices = read_matrices(f.document, mat4, f.data());
    ASSERT_TRUE(matrices);
    // Element 15 of the single matrix is the sixteenth float, 16, so the floats are taken in
    // stored order.
    EXPECT_EQ((*matrices)[0][15], 16.0f);
    // Five Vec3 elements use 15 of the 16 floats, and the last of them holds floats 13 to 15.
    auto vec3 = read_key_vec3(f.document, f.accessor(packed(view, ComponentType::F32, AccessorType::Vec3, 5)), f.data());
    ASSERT_TRUE(vec3);
    EXPECT_EQ(vec3->back(), (Vec3{13, 14, 15}));
}

TEST(AccessorReaders, RangesAreCheckedAgainstRealBytes) {
    Fixture f;
    // The buffer is 24 bytes in all.
    const std::size_t at = f.put<float>({1, 2, 3, 4, 5, 6});  // 24 bytes
    const std::size_t whole = f.view(at, 24);
    const std::size_t strided = f.view(at, 24, 16);
    // This view ends at 28, four bytes past the end of the buffer.
    const std::size_t too_long = f.view(at, 28);
    // Offset 20 plus length 8 also ends at 28.
    const std::size_t beyond = f.view(20, 8);
    // Offset plus length reaches SIZE_MAX, so the end must be worked out without wrapping around.
    const std::size_t huge_offset = f.view(SIZE_MAX - 4, 4);
    // A stride of 4 is below the 12 bytes of one Vec3.
    const std::size_t narrow_stride = f.view(at, 24, 4);
    // The count-zero cases show that offsets and view ranges are checked even when no element is
    // read.
    const struct {
        const char* what;
        Accessor accessor;
        bool readable;
    } cases[] = {
        {"fits exactly", packed(whole, ComponentType::F32, AccessorType::Vec3, 2), true},
        {"one element too many", packed(whole, ComponentType::F32, AccessorType::Vec3, 3), false},
        {"offset pushes past the view", packed(whole, ComponentType::F32, AccessorType::Vec3, 2, 4), false},
        {"offset beyond the view", packed(whole, ComponentType::F32, AccessorType::Vec3, 0, 28), false},
        {"stride: last element ends at 28", packed(strided, ComponentType::F32, AccessorType::Vec3, 2), false},
        {"stride: two elements of 8 bytes", packed(strided, ComponentType::F32, AccessorType::Vec2, 2), true},
        {"view longer than the buffer", packed(too_long, ComponentType::F32, AccessorType::Vec3, 1), false},
        {"view past the buffer's end", packed(beyond, ComponentType::F32, AccessorType::Vec3, 0), false},
        {"view offset near overflow", packed(huge_offset, ComponentType::F32, AccessorType::Vec3, 0), false},
        {"stride below element size", packed(narrow_stride, ComponentType::F32, AccessorType::Vec3, 1), false},
        {"count near overflow", packed(whole, ComponentType::F32, AccessorType::Vec3, SIZE_MAX / 2), false},
        {"empty", packed(whole, ComponentType::F32, AccessorType::Vec3, 0), true},
        {"no view, not sparse", Accessor{std::nullopt, 0, ComponentType::F32, false, 1, AccessorType::Vec3, {}}, false},
    };
    // With stride 16, the second Vec3 starts at 16 and ends at 28, past the 24-byte view, while a
    // second Vec2 ends at 24 and fits. SIZE_MAX / 2 elements of 12 bytes overflow size_t and must
    // be refused too. A case counts as readable if either the positions reader or the texture
    // coordinate reader accepts it, which lets Vec2 cases pass through the second reader.
    for (const auto& c : cases) {
        const std::size_t a = f.accessor(c.accessor);
        EXPECT_EQ(read_positions(f.document, a, f.data()).has_value() || read_texcoords(f.document, a, f.data()).has_value(),
                  c.readable)
            << c.what;
    }
    // A buffer that buffer_data cannot give makes every view on it unreadable.
    f.document.buffer_views.push_back(BufferView{1, 0, 12, std::nullopt});
    // This view names buffer 1, which neither the document nor the byte lists have.
    const std::size_t orphan = f.accessor(packed(f.document.buffer_views.size() - 1, ComponentType::F32, AccessorType::Vec3, 1));
    EXPECT_FALSE(read_positions(f.document, orphan, f.data()));
}

TEST(AccessorReaders, SparseSubstitution) {
    Fixture f;
    // The base is four Vec2 at 0..32, the u16 indices sit at 32..36, and the value pairs sit at
    // 36..52.
    const std::size_t base_at = f.put<float>({1, 1, 2, 2, 3, 3, 4, 4});
    const std::size_t index_at = f.put<std::uint16_t>({3, 0});
    const std::size_t value_at = f.put<float>({30, 31, 0.5f, 0.25f});
    const std::size_t base_view = f.view(base_at, 32);
    const std::size_t index_view = f.view(index_at, 4);
    const std::size_t value_view = f.view(value_at, 16);
    Accessor a = packed(base_view, ComponentType::F32, AccessorType::Vec2, 4);
    // Sparse index i goes with value pair i: element 3 becomes {30, 31} and element 0 becomes
    // {0.5, 0.25}. This also shows the indices need not be sorted.
    a.sparse = Sparse{2, SparseIndices{index_view, 0, ComponentType::U16}, SparseValues{value_view, 0}};
    auto with_base = read_texcoords(f.document, f.accessor(a), f.data());
    ASSERT_TRUE(with_base);
    EXPECT_EQ(*with_base, (std::vector<Vec2>{{0.5f, 0.25f}, {2, 2}, {3, 3}, {30, 31}}));

    // Without a buffer view the base is zeros.
    Accessor zeros = a;
    // With no view, every element starts as zero and only the sparse ones are replaced.
    zeros.buffer_view.reset();
    auto without_base = read_texcoords(f.document, f.accessor(zeros), f.data());
    ASSERT_TRUE(without_base);
    EXPECT_EQ(*without_base, (std::vector<Vec2>{{0.5f, 0.25f}, {0, 0}, {0, 0}, {30, 31}}));

    // An index at or past the count, or sparse data past its view, is not readable.
    Accessor short_count = zeros;
    // Index 3 is not below a count of 3, so the accessor is refused.
    short_count.count = 3;
    EXPECT_FALSE(read_texcoords(f.document, f.accessor(short_count), f.data()));
    Accessor too_many = a;
    // A third u16 index would start at byte 4 of a 4-byte index view, and three value pairs need
    // 24 bytes of a 16-byte value view.
    too_many.sparse->count = 3;
    EXPECT_FALSE(read_texcoords(f.document, f.accessor(too_many), f.data()));
    Accessor shifted = a;
    // An offset of 4 plus 16 bytes of values reaches 20, past the 16-byte value view.
    shifted.sparse->values.byte_offset = 4;
    EXPECT_FALSE(read_texcoords(f.document, f.accessor(shifted), f.data()));
}

TEST(AccessorReaders, ZeroFilledCountsAreBoundedByTheSparseDataBuffers) {
    Fixture f;
    const std::size_t index_at = f.put<std::uint32_t>({0});
    const std::size_t value_at = f.put<float>({1, 2, 3});
    // The buffer holds a 4-byte index followed by 12 bytes of values.
    const std::size_t total = f.buffers[0].size();  // 16 bytes
    Accessor a;
    a.component_type = ComponentType::F32;
    a.type = AccessorType::Vec3;
    // There is no base view, so everything except the substituted element is zero-filled. The
    // element count is not tied to any base bytes and must be bounded some other way.
    a.sparse = Sparse{1, SparseIndices{f.view(index_at, 4), 0, ComponentType::U32}, SparseValues{f.view(value_at, 12), 0}};
    // This is the largest count the reader accepts: the sparse data's buffer size scaled by
    // ZERO_FILL_FACTOR, plus ZERO_FILL_SLACK, measured in 12-byte Vec3 elements.
    const std::size_t limit = (total * ZERO_FILL_FACTOR + ZERO_FILL_SLACK) / 12;
    a.count = limit;
    auto at_limit = read_positions(f.document, f.accessor(a), f.data());
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), limit);
    EXPECT_EQ(at_limit->front(), (Vec3{1, 2, 3}));
    // One past the limit, 2^40 and SIZE_MAX all fail, including counts whose byte size would
    // overflow.
    for (const std::size_t count : {limit + 1, std::size_t{1} << 40, SIZE_MAX}) {
        a.count = count;
        EXPECT_FALSE(read_positions(f.document, f.accessor(a), f.data())) << count;
    }
    // Other buffers, however large, do not raise the bound.
    f.buffers.push_back(ByteList(1 << 20));
    f.document.buffers.push_back(Buffer{std::nullopt, 1 << 20});
    a.count = limit + 1;
    EXPECT_FALSE(read_positions(f.document, f.accessor(a), f.data()));
}

}  // namespace
}  // namespace kalvix::gltf
