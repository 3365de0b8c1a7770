// The program that Functions without a library path build, handed down to this back end by the
// library that carries it, with the folder its binaries are cached in. Free of OpenCL types. Any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::impl {

// CPU-ms a kernel's build takes, by kernel name.
using BuildCosts = std::map<std::string, int, std::less<>>;

struct ProgramSource {
    std::string text;
    std::uint64_t hash = 0; // FNV-1a-64 of the text
    // The texture types and access the text starts with; programs built from other texts get it
    // in front, so their kernels take textures in either storage.
    std::string texture_layer;
    // Asked at each use, so a data root changed later is followed; empty means no disk cache.
    std::function<std::string()> cache_folder;
    // CPU-ms each kernel's build took, as measured: the parts are balanced by it, since a
    // kernel's text tells little of what it costs the compiler once its helpers are inlined.
    BuildCosts build_costs;
};

// Parts a program text is built in, each on its own core: every part is the whole text with
// only its share of the `__kernel` functions kept, so each keeps every helper, and the kernels
// of the others are blanked to their line breaks, so build logs name the lines of the text.
class ProgramParts {
public:
    // How many parts a text with enough kernels is split into; fixed, so a cache made on one
    // machine names the same parts on another. A cold build on eight cores then takes each part
    // on a core of its own, the costliest kernel alone not much under a part's share; sixteen
    // left one core three parts, and every part parses the whole text again.
    static constexpr int kParts = 8;

    // The kernels of one source file (by the preprocessor's line markers) share a part unless
    // they cost more together than a part's share. A kernel costs what `costs` gives it, else
    // its length in characters. A text with fewer kernels, or files, than `parts` gets one part
    // for each; one without any, one part holding the whole text.
    explicit ProgramParts(std::string text, int parts = kParts, const BuildCosts* costs = nullptr);

    int count() const { return m_count; }
    // The sum of its kernels' costs: the costliest parts are built first.
    std::size_t cost(int part) const { return m_costs.at(static_cast<std::size_t>(part)); }
    std::string text(int part) const;
    // fnv1a_64 of text(part), worked out with the split: the cache names a part by it.
    std::uint64_t text_hash(int part) const;
    // The part that holds the kernel; 0 when none does (creating it then fails in part 0).
    int part_of(const std::string& kernel) const;
    // Names of the kernels of a part, in text order.
    std::vector<std::string> kernels(int part) const;

private:
    struct Kernel {
        std::size_t begin = 0;
        std::size_t end = 0; // one past its closing brace
        std::string name;
        int part = 0;
        int family = 0; // the file it is written in, by the text's line markers
    };

    // Calls `take` with the pieces of the part's text in order.
    template <class Take>
    void each_piece(int part, const Take& take) const;

    std::string m_text;
    std::vector<Kernel> m_kernels;
    int m_count = 1;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::size_t> m_costs;
};

} // namespace morvanta::impl
