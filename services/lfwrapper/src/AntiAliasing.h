#pragma once
// Sampling and anti-aliasing: the colours of a row's pixels from samples at their corners,
// with more samples where an outline crosses or comes near a pixel and where its corners
// differ in brightness.
#include "Tone.h"
#include "Tracer.h"

#include <algorithm>
#include <vector>

namespace lf {

constexpr int kEdgeContrast = 16; // difference of 8-bit sRGB brightness that calls for more samples
constexpr int kSmoothLevels = 2;    // display levels between two corners that a corner between them may be their mean
constexpr int kCoverageLevels = 4;  // display levels a silhouette pixel may be off by one coverage step
constexpr int kSpan = 256;           // pixels of a row that a thread takes at a time

// The sample positions inside a pixel whose corners differ in brightness: a 4x4 grid whose
// points are shifted so that no two share a row or a column.
// kFirst picks four of them, one in each quarter of the pixel and no two in a row or a
// column of the grid; kSecond four more, likewise, in the rows and columns kFirst leaves
// empty. Together they are the samples of a pixel whose corners differ only in brightness.
struct DetailPattern {
    static constexpr int kFirst[4] = {2, 4, 11, 13};
    static constexpr int kSecond[4] = {1, 7, 8, 14};
    double x[16], y[16];
    DetailPattern()
    {
        for (int k = 0; k < 16; ++k) {
            int i = k % 4, j = k / 4;
            x[k] = (i + (j + 0.5) / 4) / 4;
            y[k] = (j + (i + 0.5) / 4) / 4;
        }
    }
};

// Points inside a pixel: an n x n grid shifted so that no two share a row or a column, so
// that an edge at any angle is measured in steps of about 1 / (n n) of the pixel. order[q]
// lists the points of the pixel's quarter q (left to right, then top to bottom).
template <int n>
struct RookPattern {
    static constexpr int kPoints = n * n;
    double x[kPoints], y[kPoints];
    int order[4][kPoints / 4];
    int central[4]; // the point of each quarter nearest the centre of its points
    RookPattern()
    {
        int filled[4] = {};
        for (int k = 0; k < kPoints; ++k) {
            int i = k % n, j = k / n;
            x[k] = (i + (j + 0.5) / n) / n;
            y[k] = (j + (i + 0.5) / n) / n;
            int q = (i >= n / 2 ? 1 : 0) + (j >= n / 2 ? 2 : 0);
            order[q][filled[q]++] = k;
        }
        for (int q = 0; q < 4; ++q) {
            double cx = 0, cy = 0;
            for (int k : order[q]) {
                cx += x[k];
                cy += y[k];
            }
            cx /= kPoints / 4;
            cy /= kPoints / 4;
            double best = 1e300;
            for (int k : order[q])
                if ((x[k] - cx) * (x[k] - cx) + (y[k] - cy) * (y[k] - cy) < best) {
                    best = (x[k] - cx) * (x[k] - cx) + (y[k] - cy) * (y[k] - cy);
                    central[q] = k;
                }
        }
    }
};

struct Corner {
    Vec3 color;
    int surface;
    int level; // brightness as 8-bit sRGB, for the contrast test
};

// The colors of the pixels of rows whose corners are known, for the columns of corners that
// some pixels read. Every pixel corner is sampled
// once (a pixel shares its corners with its neighbours). A pixel near a silhouette (a corner
// of it or of one of its eight neighbours sees another surface) is tested at 64 points for
// the surfaces it shows, so that an edge bulging into a pixel between its corners is found
// too; where it shows more than one, each surface is shaded once in each quarter of the
// pixel that it covers and weighted by the points it covers there. A pixel whose corners
// see one surface but differ in brightness takes 4 or 8 samples of its own; others average
// their corners. Averaging is in display-linear light.
//
// A corner's value depends only on its place and on the spans of kSpan corners that cut
// each corner row (a span's last corner is always sampled), never on which columns an object
// holds: objects holding neighbouring columns compute the corners they share alike.
class PixelColors {
public:
    // The corners that pixels x0 to x1 - 1 read: x0 - 1 to x1 + 1, those inside the image.
    static int FirstCornerRead(int x0) { return std::max(x0 - 1, 0); }
    static int EndCornerRead(int x1, int width) { return std::min(x1 + 2, width + 1); }

    // For the corners a to b - 1: ring, RingBytes(cornerRows, a, b, width) of memory, aligned
    // for Corner, that this object uses alone.
    PixelColors(const Tracer& tracer, const SrgbEncoder& encode, int width, int height, int cornerRows, int a,
                int b, void* ring)
        : tracer_(tracer), encode_(encode), width_(width), height_(height), cornerRows_(cornerRows),
          first_(FirstHeld(a)), count_(EndHeld(b, width) - FirstHeld(a)), corners_(static_cast<Corner*>(ring))
    {
    }

    // The memory of a ring of cornerRows rows for the corners a to b - 1.
    static size_t RingBytes(int cornerRows, int a, int b, int width)
    {
        return static_cast<size_t>(cornerRows) * static_cast<size_t>(EndHeld(b, width) - FirstHeld(a)) *
               sizeof(Corner);
    }

    // Samples corners a to b - 1 of corner row y (0 to height) into their place in the ring
    // of rows. Where the scene's shading is smooth (Tracer::Smooth), an odd corner between
    // two that see the surface and differ by at most kSmoothLevels is their mean instead of a
    // sample of its own, unless it ends its span.
    void SampleCorners(int y, int a, int b)
    {
        Row row = At(y);
        auto sample = [&](int x) {
            Corner& c = row[x];
            c.color = tracer_.Sample(x, y, &c.surface);
            c.level = encode_(Luminance(c.color));
        };
        if (!tracer_.Smooth()) {
            for (int x = a; x < b; ++x)
                sample(x);
            return;
        }
        for (int s0 = a / kSpan * kSpan; s0 < b; s0 += kSpan) {
            int s1 = std::min(s0 + kSpan, width_ + 1), pa = std::max(a, s0), pb = std::min(b, s1);
            // The sampled corners, with the even ones just outside that the odd ones inside read.
            for (int x = std::max(pa - 1, s0); x < std::min(pb + 1, s1); ++x)
                if (x % 2 == 0 || x + 1 == s1)
                    sample(x);
            for (int x = pa | 1; x < pb && x + 1 < s1; x += 2) {
                const Corner &left = row[x - 1], &right = row[x + 1];
                if (left.surface >= 0 && left.surface == right.surface &&
                    std::abs(left.level - right.level) <= kSmoothLevels) {
                    Corner& c = row[x];
                    c.color = (left.color + right.color) * 0.5;
                    c.surface = left.surface;
                    c.level = encode_(Luminance(c.color));
                } else {
                    sample(x);
                }
            }
        }
    }

    // Corners a to b - 1 of corner row y, whose rows y - 1 and y + 1 are sampled: where
    // the scene's shading is smooth, a corner between two that see the surface and differ
    // by at most kSmoothLevels is their mean; the others are sampled.
    void SampleCornersBetween(int y, int a, int b)
    {
        Row row = At(y), above = At(y - 1), below = At(y + 1);
        for (int x = a; x < b; ++x) {
            Corner& c = row[x];
            const Corner &u = above[x], &d = below[x];
            if (u.surface >= 0 && u.surface == d.surface && std::abs(u.level - d.level) <= kSmoothLevels) {
                c.color = (u.color + d.color) * 0.5;
                c.surface = u.surface;
            } else {
                c.color = tracer_.Sample(x, y, &c.surface);
            }
            c.level = encode_(Luminance(c.color));
        }
    }

    // Pixels x0 to x1 - 1 (at most kSpan) of row y as 8-bit BGR into out; needs corner rows
    // y - 1 to y + 2 (those that exist).
    void Span(int y, int x0, int x1, uint8_t* out) const
    {
        const Row rows[4] = {At(y - 1), At(y), At(y + 1), At(y + 2)};
        // For the corner columns x0 - 1 to x1 + 1 (those outside the image repeat its edge):
        // the surface that the column's corners of those rows all see, -2 where they differ.
        int column[kSpan + 3];
        for (int i = x0 - 1; i <= x1 + 1; ++i) {
            int c = std::clamp(i, 0, width_);
            int s = rows[1][c].surface;
            for (const Row* row : {&rows[0], &rows[2], &rows[3]})
                if (*row && (*row)[c].surface != s)
                    s = -2;
            column[i - (x0 - 1)] = s;
        }
        // The small parts that reach into this row and these columns.
        std::vector<const Tracer::PixelRect*> small;
        for (const Tracer::PixelRect& r : tracer_.SmallParts())
            if (y >= r.y0 && y <= r.y1 && r.x1 >= x0 && r.x0 < x1)
                small.push_back(&r);
        for (int x = x0; x < x1; ++x) {
            const Corner &a = rows[1][x], &b = rows[1][x + 1], &c = rows[2][x], &d = rows[2][x + 1];
            bool crossed = a.surface != b.surface || a.surface != c.surface || a.surface != d.surface;
            const int* near4 = &column[x - x0]; // columns x - 1 to x + 2
            bool near = crossed || near4[0] != a.surface || near4[1] != a.surface || near4[2] != a.surface ||
                        near4[3] != a.surface;
            for (const Tracer::PixelRect* r : small)
                near = near || (x >= r->x0 && x <= r->x1);
            uint8_t* p = out + static_cast<size_t>(x - x0) * 3;
            if (!near && a.surface < 0) {
                p[0] = p[1] = p[2] = 0; // the background, black
                continue;
            }
            Vec3 color;
            if (!(near && Silhouette(x, y, a.surface, crossed, &color))) {
                int high = std::max(std::max(a.level, b.level), std::max(c.level, d.level));
                int low = std::min(std::min(a.level, b.level), std::min(c.level, d.level));
                color = high - low > kEdgeContrast ? Detail(x, y, a, b, c, d) : (a.color + b.color + c.color + d.color) * 0.25;
            }
            p[0] = encode_(color.z);
            p[1] = encode_(color.y);
            p[2] = encode_(color.x);
        }
    }

private:
    // The corners held to compute corners a to b - 1: one more on each side, which the smooth
    // shading's means read.
    static int FirstHeld(int a) { return std::max(a - 1, 0); }
    static int EndHeld(int b, int width) { return std::min(b + 1, width + 1); }

    // A corner row in the ring, indexed by the corners' columns; none (false) outside the image.
    class Row {
    public:
        Row(Corner* data, int first) : data_(data), first_(first) {}
        Corner& operator[](int x) const { return data_[x - first_]; }
        explicit operator bool() const { return data_ != nullptr; }

    private:
        Corner* data_;
        int first_;
    };
    Row At(int y) const
    {
        if (y < 0 || y > height_)
            return Row(nullptr, first_);
        return Row(corners_ + static_cast<size_t>(y % cornerRows_) * count_, first_);
    }

    // A pixel near a silhouette. Unless its own corners disagree, 16 points test whether an
    // outline crosses it (false, having shaded nothing, when they all see the surface its
    // corners see). One that is crossed is measured at 64 points; where one point more or
    // less of a surface would move the pixel by more than kCoverageLevels of the display
    // (in dark pixels, where the display's curve is steep), at 256.
    bool Silhouette(int x, int y, int surface, bool crossed, Vec3* color) const
    {
        static const RookPattern<4> test;
        static const RookPattern<8> coarse;
        static const RookPattern<16> fine;
        if (!crossed) {
            int seen[test.kPoints];
            tracer_.SurfacesAt(x, y, test.x, test.y, test.kPoints, seen);
            bool uniform = true;
            for (int k = 0; k < test.kPoints; ++k)
                uniform = uniform && seen[k] == surface;
            if (uniform)
                return false;
        }
        double brightest = 0;
        bool mixed = false;
        Vec3 c = Measure(coarse, x, y, &brightest, &mixed);
        double step = brightest / coarse.kPoints;
        bool refine = !mixed; // the outline passes between the 64 points
        for (double v : {c.x, c.y, c.z})
            refine = refine || encode_(v + step) - encode_(v - step) > 2 * kCoverageLevels;
        if (refine)
            c = Measure(fine, x, y, &brightest, &mixed);
        *color = c;
        return true;
    }

    // The color of a pixel from the surfaces seen at the pattern's points: each surface is
    // shaded once in each quarter of the pixel that it covers, at the point nearest the
    // centre of what it covers there, and weighted by the points it covers. brightest: the
    // largest channel of those shadings; mixed: whether the points saw more than one surface
    // (the background counted as one).
    template <int n>
    Vec3 Measure(const RookPattern<n>& pattern, int x, int y, double* brightest, bool* mixed) const
    {
        constexpr int kPoints = RookPattern<n>::kPoints, kQuarter = kPoints / 4;
        int seen[kPoints];
        tracer_.SurfacesAt(x, y, pattern.x, pattern.y, kPoints, seen);
        *mixed = false;
        for (int k = 0; k < kPoints; ++k)
            *mixed = *mixed || seen[k] != seen[0];
        Vec3 sum;
        for (int q = 0; q < 4; ++q) {
            const auto& quarter = pattern.order[q];
            // A quarter that one surface covers whole is shaded at its central point.
            bool whole = true;
            for (int k : quarter)
                whole = whole && seen[k] == seen[quarter[0]];
            if (whole) {
                if (seen[quarter[0]] >= 0) {
                    int k = pattern.central[q];
                    Vec3 shade = tracer_.Sample(x + pattern.x[k], y + pattern.y[k], nullptr);
                    *brightest = std::max({*brightest, shade.x, shade.y, shade.z});
                    sum += shade * kQuarter;
                }
                continue;
            }
            struct Group {
                int surface, count, best;
                double cx, cy, bestDistance;
            };
            Group groups[kQuarter];
            int groupCount = 0;
            for (int k : quarter) {
                if (seen[k] < 0)
                    continue; // the background, which is black
                Group* g = groups;
                while (g < groups + groupCount && g->surface != seen[k])
                    ++g;
                if (g == groups + groupCount)
                    groups[groupCount++] = {seen[k], 0, -1, 0, 0, 1e300};
                ++g->count;
                g->cx += pattern.x[k];
                g->cy += pattern.y[k];
            }
            for (Group* g = groups; g < groups + groupCount; ++g) {
                g->cx /= g->count;
                g->cy /= g->count;
            }
            for (int k : quarter) {
                if (seen[k] < 0)
                    continue;
                Group* g = groups;
                while (g->surface != seen[k])
                    ++g;
                double dx = pattern.x[k] - g->cx, dy = pattern.y[k] - g->cy;
                if (dx * dx + dy * dy < g->bestDistance) {
                    g->bestDistance = dx * dx + dy * dy;
                    g->best = k;
                }
            }
            for (const Group* g = groups; g < groups + groupCount; ++g) {
                Vec3 shade = tracer_.Sample(x + pattern.x[g->best], y + pattern.y[g->best], nullptr);
                *brightest = std::max({*brightest, shade.x, shade.y, shade.z});
                sum += shade * g->count;
            }
        }
        return sum * (1.0 / kPoints);
    }

    // One surface covers the corners and only its brightness differs (a map's detail, a
    // shadow's edge): four samples spread over the pixel first. If they agree among
    // themselves and, on average, with the corners, the detail only touches the pixel's rim
    // and they and the corners give its color; otherwise four more, placed in the rows and
    // columns of the grid that the first left empty.
    Vec3 Detail(int x, int y, const Corner& a, const Corner& b, const Corner& c, const Corner& d) const
    {
        static const DetailPattern pattern;
        auto take = [&](int k) { return tracer_.Sample(x + pattern.x[k], y + pattern.y[k], nullptr); };
        Vec3 sum;
        int high = 0, low = 255, inner = 0;
        for (int k : DetailPattern::kFirst) {
            Vec3 s = take(k);
            int level = encode_(Luminance(s));
            high = std::max(high, level);
            low = std::min(low, level);
            inner += level;
            sum += s;
        }
        int rim = a.level + b.level + c.level + d.level;
        if (high - low <= kEdgeContrast && std::abs(inner - rim) <= 4 * kEdgeContrast / 2)
            return (sum + a.color + b.color + c.color + d.color) * 0.125;
        for (int k : DetailPattern::kSecond)
            sum += take(k);
        return sum * 0.125;
    }

    const Tracer& tracer_;
    const SrgbEncoder& encode_;
    int width_, height_, cornerRows_;
    int first_, count_; // the columns of corners held
    // A ring of cornerRows_ rows of count_ corners, uncleared: a row is sampled whole before
    // any pixel reads it.
    Corner* corners_;
};

} // namespace lf
