// normalize_model against the plain loop it must match bit for bit: per coordinate, in order,
// in f64, on random models full of signed zeros, subnormals, huge values, non-finite values and
// out-of-range indices.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "model/model.hpp"
#include "model/normalize.hpp"
#include "support/cancel_counter.hpp"

namespace kalvix {
namespace {

Result<void> reference_normalize(std::vector<Mesh>& meshes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf};
    double hi[3] = {-inf, -inf, -inf};
    for (const Mesh& mesh : meshes) {
        for (const Vec3& p : mesh.positions) {
            const double v[3] = {p[0], p[1], p[2]};
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
                return fail("The model contains a non-finite position.");
            }
            for (int axis = 0; axis < 3; ++axis) {
                if (v[axis] < lo[axis]) lo[axis] = v[axis];
                if (v[axis] > hi[axis]) hi[axis] = v[axis];
            }
        }
        for (const Triangle& t : mesh.triangles) {
            for (const std::uint32_t index : t) {
                if (index >= mesh.positions.size()) return fail("A face refers to a missing vertex.");
            }
        }
    }
    const double dx = hi[0] - lo[0];
    const double dy = hi[1] - lo[1];
    const double dz = hi[2] - lo[2];
    const double radius = std::sqrt((dx * dx + dy * dy) + dz * dz) * 0.5;
    if (!std::isfinite(radius) || !(radius > 0.0)) return fail("The model has no drawable surface.");
    const double centre[3] = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
    for (Mesh& mesh : meshes) {
        for (Vec3& p : mesh.positions) {
            for (int axis = 0; axis < 3; ++axis) {
                p[axis] = static_cast<float>((static_cast<double>(p[axis]) - centre[axis]) / radius);
            }
        }
    }
    return {};
}

class ModelGenerator {
public:
    explicit ModelGenerator(std::uint32_t seed) : rng_(seed) {}

    std::vector<Mesh> model() {
        std::vector<Mesh> meshes(pick(4) + 1);
        for (Mesh& mesh : meshes) {
            // Mostly small meshes, which exercise the partial groups; now and then a long one.
            const std::size_t count = pick(8) == 0 ? pick(400) : pick(14);
            const int flavour = static_cast<int>(pick(4));
            for (std::size_t i = 0; i < count; ++i) {
                mesh.positions.push_back({coordinate(flavour), coordinate(flavour), coordinate(flavour)});
            }
            const std::size_t triangles = pick(12);
            for (std::size_t t = 0; t < triangles; ++t) mesh.triangles.push_back({index(count), index(count), index(count)});
        }
        return meshes;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    float coordinate(int flavour) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        // Flavour 0 never draws a non-finite value, so that the model often passes the checks;
        // flavour 1 has no negatives, so that zeros are often the minimum.
        switch (pick(flavour == 1 ? 6 : 14)) {
            case 0: return 0.0f;
            case 1: return flavour == 1 ? 0.0f : -0.0f;
            case 2: return std::bit_cast<float>(static_cast<std::uint32_t>(1 + pick(0x7FFFFF)));  // subnormal
            case 3: return 3.0f;
            case 4: return std::ldexp(static_cast<float>(pick(1000)) + 0.5f, static_cast<int>(pick(250)) - 125);
            case 5: return std::numeric_limits<float>::max();
            case 6: return -std::numeric_limits<float>::max();
            case 7: return -std::bit_cast<float>(static_cast<std::uint32_t>(1 + pick(0x7FFFFF)));
            case 8: return -3.0f;
            case 9: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng_);
            case 10: return flavour == 0 || pick(40) != 0 ? 1.0f : inf;
            case 11: return flavour == 0 || pick(40) != 0 ? -1.0f : -inf;
            case 12: return flavour == 0 || pick(40) != 0 ? 0.0f : std::numeric_limits<float>::quiet_NaN();
            default: return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
        }
    }

    std::uint32_t index(std::size_t count) {
        if (pick(60) == 0) {
            const std::uint32_t wrong[] = {static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count + 7),
                                           0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
            return wrong[pick(5)];
        }
        return count == 0 ? 0 : static_cast<std::uint32_t>(pick(count));
    }

    std::mt19937 rng_;
};

std::string bits_of(const std::vector<Mesh>& meshes) {
    std::string out;
    for (const Mesh& mesh : meshes) {
        for (const Vec3& p : mesh.positions) {
            for (const float v : p) out += std::to_string(std::bit_cast<std::uint32_t>(v)) + ' ';
        }
        out += '|';
    }
    return out;
}

TEST(NormalizeModel, MatchesThePlainLoopBitForBit) {
    ModelGenerator generator(20240611);
    int passed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Mesh> fast = generator.model();
        std::vector<Mesh> plain = fast;
        const auto got = normalize_model(fast);
        const auto want = reference_normalize(plain);
        ASSERT_EQ(got.has_value(), want.has_value()) << "round " << round;
        if (!want) {
            ASSERT_EQ(got.error().message, want.error().message) << "round " << round;
            continue;
        }
        ++passed;
        ASSERT_EQ(bits_of(fast), bits_of(plain)) << "round " << round;
    }
    // The generator must let a fair share of models through, or the rewrite goes untested.
    EXPECT_GT(passed, 2000);
}

TEST(NormalizeModel, FirstZeroDecidesTheSignOfAnAllZeroAxis) {
    // Every x is a zero, so the centre's x is the first zero met, and -0 - (+0) keeps its sign
    // while -0 - (-0) does not. The other zeros lie in every lane of a packed loop.
    for (const float first : {0.0f, -0.0f}) {
        Mesh mesh;
        for (int i = 0; i < 11; ++i) {
            mesh.positions.push_back({i % 3 == 1 ? 0.0f : -0.0f, static_cast<float>(i), -0.0f});
        }
        mesh.positions[0][0] = first;
        mesh.positions[0][2] = -first;
        mesh.triangles = {{0, 1, 2}};
        std::vector<Mesh> fast{mesh, mesh};
        std::vector<Mesh> plain{mesh, mesh};
        ASSERT_TRUE(normalize_model(fast));
        ASSERT_TRUE(reference_normalize(plain));
        EXPECT_EQ(bits_of(fast), bits_of(plain));
    }
}

TEST(NormalizeModel, FactsOfAnotherLengthAreNotUsed) {
    // Mesh 1 refers to a missing vertex; the facts claim boxes and indices that are all wrong.
    const auto model = [] {
        Mesh good;
        good.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
        good.triangles = {{0, 1, 2}};
        Mesh bad = good;
        bad.triangles = {{0, 1, 3}};
        return std::vector<Mesh>{good, Mesh{}, bad};
    };
    const MeshFacts lie{PositionBox{{-9, -9, -9}, {9, 9, 9}}, true};
    for (const std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{5}}) {
        std::vector<Mesh> meshes = model();
        std::vector<MeshFacts> facts(count, lie);
        drop_empty_meshes(meshes, facts);
        ASSERT_EQ(meshes.size(), 2u) << count;
        const auto dropped = normalize_model(meshes, facts);
        ASSERT_FALSE(dropped) << count;
        EXPECT_EQ(dropped.error().message, "A face refers to a missing vertex.") << count;

        std::vector<Mesh> direct = model();
        direct.erase(direct.begin() + 1);
        const auto checked = normalize_model(direct, std::vector<MeshFacts>(count, lie));
        ASSERT_FALSE(checked) << count;
        EXPECT_EQ(checked.error().message, "A face refers to a missing vertex.") << count;

        // Without the faulty mesh the positions are those of the plain normalisation.
        std::vector<Mesh> fine{model()[0]};
        std::vector<Mesh> plain = fine;
        const std::vector<MeshFacts> other(count + 1, lie);
        ASSERT_TRUE(normalize_model(fine, other)) << count;
        ASSERT_TRUE(reference_normalize(plain));
        EXPECT_EQ(bits_of(fine), bits_of(plain)) << count;
    }
}

}  // namespace
}  // namespace kalvix

namespace kalvix {
namespace {

TEST(NormalizeModel, AsksToStopEverySoManyPositions) {
    constexpr std::size_t P = NORMALIZE_CHECK_POSITIONS;
    // Many one-triangle meshes, then one mesh of a few pieces.
    std::vector<Mesh> model;
    for (std::size_t m = 0; m < P / 2; ++m) {
        const auto x = static_cast<float>(m);
        model.push_back(Mesh{{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, {{0, 1, 2}}, {}, {}});
    }
    Mesh large;
    for (std::size_t i = 0; i < 3 * P + 5; ++i) large.positions.push_back({0, static_cast<float>(i), 1});
    large.triangles.push_back({0, 1, 2});
    model.push_back(std::move(large));

    std::vector<Mesh> plain = model;
    ASSERT_TRUE(normalize_model(plain));
    std::vector<Mesh> asked = model;
    testing::CancelCounter never;
    ASSERT_TRUE(normalize_model(asked, {}, never.check()));
    EXPECT_EQ(bits_of(asked), bits_of(plain));
    // The small meshes' positions are more than P, counted when checked and when rescaled; the
    // large mesh is rescaled in pieces of P.
    EXPECT_GE(never.asked, 1 + 1 + 3);
    for (int yes_at = 1; yes_at <= never.asked; ++yes_at) {
        std::vector<Mesh> meshes = model;
        testing::CancelCounter counter{yes_at};
        const auto stopped = normalize_model(meshes, {}, counter.check());
        ASSERT_FALSE(stopped) << yes_at;
        EXPECT_EQ(stopped.error().message, "The preview was cancelled.");
        EXPECT_EQ(counter.asked, yes_at);
    }
}

}  // namespace
}  // namespace kalvix
