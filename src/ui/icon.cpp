/*
 * Rasterises the program's cube icon into an RGBA IconImage of any side. draw_icon samples each
 * pixel on a SUBSAMPLES x SUBSAMPLES grid in unit-square coordinates, y down. colour_at gives the
 * outline colour near any of the nine edges, or else the colour of the first face quad holding the
 * point, or else nothing. A pixel's colour is the mean of its covered samples and its alpha is the
 * share of samples covered, so the shape's border fades smoothly into transparency.
 */
#include "ui/icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kalvix::ui {

namespace {

struct Point {
    double x;
    double y;
};

struct Rgb {
    double r;
    double g;
    double b;
};

constexpr Rgb TOP{0xD4 / 255.0, 0xE8 / 255.0, 0xFF / 255.0};
constexpr Rgb LEFT{0x2E / 255.0, 0x86 / 255.0, 0xF5 / 255.0};
constexpr Rgb RIGHT{0x0E / 255.0, 0x3D / 255.0, 0x8E / 255.0};
constexpr Rgb OUTLINE{0xEE / 255.0, 0xF6 / 255.0, 0xFF / 255.0};

// Samples per pixel along each axis: smooth edges at small sizes.
constexpr int SUBSAMPLES = 4;

// The cube in a unit square, y down: a regular hexagon around the centre, split into three faces
// that meet at the centre.
constexpr double RADIUS = 0.46;
// The x-offset that puts every side corner exactly RADIUS from the centre, making the hexagon
// regular.
constexpr double HALF_WIDTH = RADIUS * 0.8660254037844386;
constexpr Point CENTRE{0.5, 0.5};
constexpr Point TOP_CORNER{0.5, 0.5 - RADIUS};
constexpr Point UPPER_RIGHT{0.5 + HALF_WIDTH, 0.5 - RADIUS / 2};
constexpr Point LOWER_RIGHT{0.5 + HALF_WIDTH, 0.5 + RADIUS / 2};
constexpr Point BOTTOM{0.5, 0.5 + RADIUS};
constexpr Point LOWER_LEFT{0.5 - HALF_WIDTH, 0.5 + RADIUS / 2};
constexpr Point UPPER_LEFT{0.5 - HALF_WIDTH, 0.5 - RADIUS / 2};

using Quad = std::array<Point, 4>;
// Each face lists its four corners in order around its outline, as inside needs.
constexpr Quad TOP_FACE{TOP_CORNER, UPPER_RIGHT, CENTRE, UPPER_LEFT};
constexpr Quad LEFT_FACE{UPPER_LEFT, CENTRE, BOTTOM, LOWER_LEFT};
constexpr Quad RIGHT_FACE{CENTRE, UPPER_RIGHT, LOWER_RIGHT, BOTTOM};

// The six sides of the hexagon and the three inner edges from the centre, all drawn in the outline
// colour.
constexpr std::array<std::array<Point, 2>, 9> EDGES{{
    {TOP_CORNER, UPPER_RIGHT},
    {UPPER_RIGHT, LOWER_RIGHT},
    {LOWER_RIGHT, BOTTOM},
    {BOTTOM, LOWER_LEFT},
    {LOWER_LEFT, UPPER_LEFT},
    {UPPER_LEFT, TOP_CORNER},
    {CENTRE, UPPER_LEFT},
    {CENTRE, UPPER_RIGHT},
    {CENTRE, BOTTOM},
}};

// Twice the signed area of triangle a, b, p. Its sign tells which side of the line from a to b the
// point lies on, and it is zero on the line.
double cross(Point a, Point b, Point p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Corners in either winding; points on an edge count as inside.
bool inside(const Quad& quad, Point p) {
    bool negative = false;
    bool positive = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const double c = cross(quad[i], quad[(i + 1) % 4], p);
        negative = negative || c < 0;
        positive = positive || c > 0;
    }
    // The point is inside when no two edges put it on opposite sides. This test relies on the
    // quads being convex, as these rhombi are.
    return !(negative && positive);
}

double distance_to_segment(Point a, Point b, Point p) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // t projects p onto the line and is clamped to the segment, so points beyond an end measure to
    // that end. None of the edges has zero length, so the division is never by zero.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The colour at a point of the unit square, or nothing where the background shows.
const Rgb* colour_at(Point p, double half_line) {
    for (const auto& edge : EDGES) {
        // The outline is tested before the faces, so it draws over them.
        if (distance_to_segment(edge[0], edge[1], p) <= half_line) return &OUTLINE;
    }
    if (inside(TOP_FACE, p)) return &TOP;
    if (inside(LEFT_FACE, p)) return &LEFT;
    if (inside(RIGHT_FACE, p)) return &RIGHT;
    return nullptr;
}

// Clamps to 0..1, then rounds to the nearest of 0..255.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

}  // namespace

IconImage draw_icon(std::uint32_t size) {
    IconImage image;
    image.size = size;
    image.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    if (size == 0) return image;
    const double pixel = 1.0 / size;
    // One pixel wide at small sizes, a sixty-fourth of the icon at large ones.
    const double half_line = std::max(1.0, size / 64.0) * pixel / 2;
    constexpr int samples = SUBSAMPLES * SUBSAMPLES;
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t column = 0; column < size; ++column) {
            Rgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < SUBSAMPLES; ++sy) {
                for (int sx = 0; sx < SUBSAMPLES; ++sx) {
                    // The sample centres sit at 0.125, 0.375, 0.625 and 0.875 of a pixel on each
                    // axis.
                    const Point p{(column + (sx + 0.5) / SUBSAMPLES) * pixel, (row + (sy + 0.5) / SUBSAMPLES) * pixel};
                    if (const Rgb* c = colour_at(p, half_line)) {
                        sum.r += c->r;
                        sum.g += c->g;
                        sum.b += c->b;
                        ++covered;
                    }
                }
            }
            // Uncovered pixels keep the zeroed bytes, which is transparent black.
            if (covered == 0) continue;
            std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(row) * size + column) * 4];
            // The colour averages only the covered samples, so partly covered pixels keep full
            // colour, and coverage goes into straight alpha.
            out[0] = to_byte(sum.r / covered);
            out[1] = to_byte(sum.g / covered);
            out[2] = to_byte(sum.b / covered);
            // For example, 12 of 16 samples covered gives 0.75, which becomes byte 191.
            out[3] = to_byte(static_cast<double>(covered) / samples);
        }
    }
    return image;
}

}  // namespace kalvix::ui
