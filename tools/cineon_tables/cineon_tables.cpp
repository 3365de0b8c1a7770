// Writes the two built-in 65-cube film-log LUTs (forward: film-log -> working encoding, then
// inverse: working encoding -> film-log) as one binary file, and a C++ source that assembles that
// file into the program with .incbin. Deterministic; a file whose content is unchanged is kept.
//
// Construction, per channel:
// - The film-log curve L (working value -> film-log value) is the natural C2 cubic spline through
//   the characterisation's neutral points: the inverse column as given, the forward column with
//   its axes swapped. Its slope is checked to stay positive, so it is monotone and invertible.
// - Inverse table: cell (i, j, k) = (L(i/64), L(j/64), L(k/64)). Separable; L(0) = 0.092866 is
//   film-log black, L(1) = 1.
// - Forward table, neutral part v(m) for the cell input m/64: the numerical inverse of L, 0 at or
//   below film-log black, then corrected so that the table read with linear interpolation (input
//   0 at the first cell, 1 at the last) undoes the same reading of the inverse table: least
//   squares over a ramp of working values (the 65 cell inputs weighted most), nodes at film-log
//   black or below held at 0, the last at 1 and the characterised nodes at the curve's inverse.
//   Plain point samples of the inverse miss the round trip by up to 4e-4 in the toe (at black
//   the lookup mixes the 0 below black with the next node) and 1.8e-4 elsewhere.
// - Below film-log black: film-log values under 0.092866 are outside what the inverse table
//   produces. There a channel loses a little gain with how far the other two lie below black, so
//   a pure primary (1, 0, 0) reads 0.9678 in its own channel, as characterised:
//       out_c = v(c) * (1 - (1 - 0.9678) * (depth(o1) + depth(o2)) / 2),
//       depth(x) = clamp((0.092866 - x) / 0.092866, 0, 1).
//   Over the film-log cube [0.092866, 1]^3 the table is exactly separable at its cells; the
//   trilinear reading there varies by under 3e-4 with the other inputs (the one cell row below
//   black leaks in), within the characterised 0.0014.
//
// Usage: cineon_tables <tables.bin> <tables.cpp>
#include "core/states/hash.h"
#include "tools/generated_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 65;
constexpr int kLast = kSize - 1;
constexpr int kChannels = 4;
constexpr double kFilmLogBlack = 0.092866;
constexpr double kPrimaryGain = 0.9678;

struct Point {
    double working;
    double film_log;
};

// Neutral points of the characterisation, inverse column: working value -> film-log value.
constexpr Point kInversePoints[] = {
    {0.0, 0.092866},  {0.015625, 0.125505}, {0.03125, 0.151629}, {0.0625, 0.19216},
    {0.125, 0.25301}, {0.25, 0.35888},      {0.375, 0.44698},    {0.5, 0.52493},
    {0.625, 0.59992}, {0.75, 0.68019},      {0.875, 0.78236},    {1.0, 1.0},
};

// Forward column, as points of the curve: the working value that each film-log cell input n/64
// above black gives, and that input.
constexpr Point kForwardPoints[] = {
    {0.01538, 0.125}, {0.12179, 0.25}, {0.27143, 0.375}, {0.45897, 0.5},
    {0.66572, 0.625}, {0.84039, 0.75}, {0.94793, 0.875},
};

// Natural cubic spline through points sorted by their working value.
class Curve {
public:
    explicit Curve(std::vector<Point> points)
        : m_points(std::move(points)) {
        const std::size_t n = m_points.size();
        m_second.assign(n, 0.0);
        std::vector<double> diagonal(n, 1.0), upper(n, 0.0), rhs(n, 0.0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = width(i - 1);
            const double h1 = width(i);
            const double lower = h0;
            diagonal[i] = 2.0 * (h0 + h1);
            upper[i] = h1;
            rhs[i] = 6.0 * (secant(i) - secant(i - 1));
            // Thomas elimination; row 0 is the natural end (second derivative 0).
            const double factor = lower / diagonal[i - 1];
            diagonal[i] -= factor * upper[i - 1];
            rhs[i] -= factor * rhs[i - 1];
        }
        for (std::size_t i = n - 1; i-- > 1;) {
            m_second[i] = (rhs[i] - upper[i] * m_second[i + 1]) / diagonal[i];
        }
    }

    double operator()(double x) const {
        std::size_t i = 0;
        while (i + 2 < m_points.size() && x > m_points[i + 1].working) {
            ++i;
        }
        const double h = width(i);
        const double a = (m_points[i + 1].working - x) / h;
        const double b = 1.0 - a;
        return a * m_points[i].film_log + b * m_points[i + 1].film_log +
               ((a * a * a - a) * m_second[i] + (b * b * b - b) * m_second[i + 1]) * h * h / 6.0;
    }

    // The working value whose film-log value is y; 0 at or below film-log black.
    double inverse(double y) const {
        if (y <= m_points.front().film_log) {
            return 0.0;
        }
        if (y >= m_points.back().film_log) {
            return 1.0;
        }
        double low = 0.0;
        double high = 1.0;
        for (int step = 0; step < 64; ++step) {
            const double middle = 0.5 * (low + high);
            ((*this)(middle) < y ? low : high) = middle;
        }
        return 0.5 * (low + high);
    }

private:
    double width(std::size_t i) const { return m_points[i + 1].working - m_points[i].working; }
    double secant(std::size_t i) const {
        return (m_points[i + 1].film_log - m_points[i].film_log) / width(i);
    }

    std::vector<Point> m_points;
    std::vector<double> m_second;
};

Curve make_curve() {
    std::vector<Point> points(std::begin(kInversePoints), std::end(kInversePoints));
    points.insert(points.end(), std::begin(kForwardPoints), std::end(kForwardPoints));
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return a.working < b.working; });
    return Curve(std::move(points));
}

bool is_monotone(const Curve& curve) {
    constexpr int steps = 1 << 16;
    double previous = curve(0.0);
    for (int s = 1; s <= steps; ++s) {
        const double value = curve(static_cast<double>(s) / steps);
        if (!(value > previous)) {
            return false;
        }
        previous = value;
    }
    return true;
}

// Linear reading of a 65-node table at a normalised coordinate, as the GPU's filtered lookup.
double read_linear(const std::vector<double>& nodes, double coord) {
    const double position = std::clamp(coord, 0.0, 1.0) * kLast;
    const int i = std::min(kLast - 1, static_cast<int>(position));
    const double t = position - i;
    return nodes[i] * (1.0 - t) + nodes[i + 1] * t;
}

std::vector<double> inverse_nodes(const Curve& curve) {
    std::vector<double> nodes(kSize);
    for (int i = 0; i < kSize; ++i) {
        nodes[i] = static_cast<float>(curve(static_cast<double>(i) / kLast));
    }
    return nodes;
}

// Weighted least squares for the forward nodes; every residual touches two neighbouring nodes,
// so the normal equations are tridiagonal.
std::vector<double> forward_nodes(const Curve& curve, const std::vector<double>& inverse) {
    constexpr double cell_weight = 1.0;
    constexpr int ramp_steps = kLast * 16;
    constexpr double ramp_weight = 0.3 / 16;
    constexpr double pull = 1e-4;

    std::vector<double> target(kSize);
    for (int m = 0; m < kSize; ++m) {
        target[m] = curve.inverse(static_cast<double>(m) / kLast);
    }
    std::vector<double> lower(kSize, 0.0), diagonal(kSize, pull), upper(kSize, 0.0), rhs(kSize);
    for (int m = 0; m < kSize; ++m) {
        rhs[m] = pull * target[m];
    }
    const auto add = [&](double coord, double wanted, double weight) {
        const double position = std::clamp(coord, 0.0, 1.0) * kLast;
        const int i = std::min(kLast - 1, static_cast<int>(position));
        const double b = position - i;
        const double a = 1.0 - b;
        diagonal[i] += weight * a * a;
        diagonal[i + 1] += weight * b * b;
        upper[i] += weight * a * b;
        lower[i + 1] += weight * a * b;
        rhs[i] += weight * a * wanted;
        rhs[i + 1] += weight * b * wanted;
    };
    for (int i = 0; i < kSize; ++i) {
        add(inverse[i], static_cast<double>(i) / kLast, cell_weight);
    }
    for (int s = 0; s <= ramp_steps; ++s) {
        const double x = static_cast<double>(s) / ramp_steps;
        add(read_linear(inverse, x), x, ramp_weight);
    }

    std::vector<bool> held(kSize, false);
    for (int m = 0; m < kSize; ++m) {
        held[m] = static_cast<double>(m) / kLast <= kFilmLogBlack || m == kLast;
    }
    for (const Point& p : kForwardPoints) {
        held[static_cast<int>(std::lround(p.film_log * kLast))] = true;
    }
    for (int m = 0; m < kSize; ++m) {
        if (!held[m]) {
            continue;
        }
        if (m > 0) {
            rhs[m - 1] -= upper[m - 1] * target[m];
            upper[m - 1] = 0.0;
        }
        if (m < kLast) {
            rhs[m + 1] -= lower[m + 1] * target[m];
            lower[m + 1] = 0.0;
        }
        lower[m] = upper[m] = 0.0;
        diagonal[m] = 1.0;
        rhs[m] = target[m];
    }

    for (int m = 1; m < kSize; ++m) {
        const double factor = lower[m] / diagonal[m - 1];
        diagonal[m] -= factor * upper[m - 1];
        rhs[m] -= factor * rhs[m - 1];
    }
    std::vector<double> nodes(kSize);
    nodes[kLast] = rhs[kLast] / diagonal[kLast];
    for (int m = kLast; m-- > 0;) {
        nodes[m] = (rhs[m] - upper[m] * nodes[m + 1]) / diagonal[m];
    }
    for (double& v : nodes) {
        v = static_cast<float>(std::clamp(v, 0.0, 1.0));
    }
    return nodes;
}

bool rises_above_black(const std::vector<double>& nodes) {
    for (int m = 1; m < kSize; ++m) {
        const bool above_black = static_cast<double>(m - 1) / kLast > kFilmLogBlack;
        if (above_black ? !(nodes[m] > nodes[m - 1]) : nodes[m] < nodes[m - 1]) {
            return false;
        }
    }
    return true;
}

void put_u64(std::string& out, std::uint64_t value) {
    for (int byte = 0; byte < 8; ++byte) {
        out.push_back(static_cast<char>((value >> (8 * byte)) & 0xff));
    }
}

void put_float(std::string& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int byte = 0; byte < 4; ++byte) {
        out.push_back(static_cast<char>((bits >> (8 * byte)) & 0xff));
    }
}

// cell(r, g, b) gives the three colour components of the cell at those indices.
template <typename Cell>
void put_block(std::string& out, Cell cell) {
    put_u64(out, kSize);
    put_u64(out, kChannels);
    for (int k = 0; k < kSize; ++k) {
        for (int j = 0; j < kSize; ++j) {
            for (int i = 0; i < kSize; ++i) {
                const std::array<double, 3> rgb = cell(i, j, k);
                for (double c : rgb) {
                    put_float(out, static_cast<float>(c));
                }
                put_float(out, 1.0f);
            }
        }
    }
}

std::string make_tables() {
    const Curve curve = make_curve();
    if (!is_monotone(curve)) {
        throw std::runtime_error("the film-log curve is not monotone");
    }
    const std::vector<double> inverse = inverse_nodes(curve);
    const std::vector<double> forward = forward_nodes(curve, inverse);
    if (!rises_above_black(forward)) {
        throw std::runtime_error("the forward table does not rise above film-log black");
    }
    std::vector<double> depth(kSize);
    for (int m = 0; m < kSize; ++m) {
        const double x = static_cast<double>(m) / kLast;
        depth[m] = std::clamp((kFilmLogBlack - x) / kFilmLogBlack, 0.0, 1.0);
    }
    const auto gain = [&](int other1, int other2) {
        return 1.0 - (1.0 - kPrimaryGain) * (depth[other1] + depth[other2]) / 2.0;
    };

    std::string out;
    out.reserve(2 * (16 + static_cast<std::size_t>(kSize) * kSize * kSize * kChannels * 4));
    put_block(out, [&](int i, int j, int k) {
        return std::array<double, 3>{forward[i] * gain(j, k), forward[j] * gain(i, k),
                                     forward[k] * gain(i, j)};
    });
    put_block(out, [&](int i, int j, int k) {
        return std::array<double, 3>{inverse[i], inverse[j], inverse[k]};
    });
    return out;
}

std::string make_source(const std::string& tables_path, const std::string& tables) {
    const std::size_t block = tables.size() / 2;
    const std::string file = "\\\"" + tables_path + "\\\"";
    std::ostringstream s;
    s << "// Generated by tools/cineon_tables; do not edit.\n"
      << "// Table data FNV-1a-64: " << morvanta::hash_to_hex(morvanta::fnv1a_64(tables), true)
      << "\n"
      << "#include \"gpu/kernels/cineon_table_data.h\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n";
    const auto label = [&](const char* name) {
        s << "        \".globl " << name << "\\n\"\n"
          << "        \".hidden " << name << "\\n\"\n"
          << "        \"" << name << ":\\n\"\n";
    };
    const auto bytes = [&](std::size_t offset, std::size_t count) {
        s << "        \".incbin " << file << ", " << offset << ", " << count << "\\n\"\n";
    };
    label("morvanta_cineon_tables");
    bytes(0, 16);
    label("morvanta_cineon_forward_cells");
    bytes(16, block - 16);
    bytes(block, 16);
    label("morvanta_cineon_inverse_cells");
    bytes(block + 16, block - 16);
    s << "        \".previous\\n\");\n\n"
      << "extern \"C\" {\n"
      << "extern const std::byte morvanta_cineon_tables[];\n"
      << "extern const float morvanta_cineon_forward_cells[];\n"
      << "extern const float morvanta_cineon_inverse_cells[];\n"
      << "}\n\n"
      << "namespace morvanta::kernels {\n\n"
      << "std::span<const std::byte> cineon_table_data() {\n"
      << "    return {morvanta_cineon_tables, " << tables.size() << "};\n"
      << "}\n\n"
      << "const float* cineon_table_cells(std::size_t table) {\n"
      << "    return table == 0 ? morvanta_cineon_forward_cells : morvanta_cineon_inverse_cells;\n"
      << "}\n\n"
      << "} // namespace morvanta::kernels\n";
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cineon_tables <tables.bin> <tables.cpp>\n";
        return 2;
    }
    const std::string tables_path = argv[1];
    if (tables_path.find_first_of("\"\\\n") != std::string::npos) {
        std::cerr << "cineon_tables: the output path must not hold quotes, backslashes or "
                     "line breaks: "
                  << tables_path << "\n";
        return 2;
    }
    std::string tables;
    try {
        tables = make_tables();
    } catch (const std::exception& e) {
        std::cerr << "cineon_tables: " << e.what() << "\n";
        return 1;
    }
    return morvanta::tools::write_if_changed("cineon_tables", tables_path, tables) &&
                   morvanta::tools::write_if_changed("cineon_tables", argv[2],
                                                     make_source(tables_path, tables))
               ? 0
               : 1;
}
