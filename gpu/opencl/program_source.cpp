#include "gpu/opencl/program_source.h"

#include "core/states/hash.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

namespace morvanta::impl {
namespace {

bool identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Where the comment or literal that starts at `at` ends, or `at` when none starts there.
std::size_t skip_comment_or_literal(const std::string& text, std::size_t at) {
    if (text.compare(at, 2, "//") == 0) {
        const std::size_t end = text.find('\n', at);
        return end == std::string::npos ? text.size() : end;
    }
    if (text.compare(at, 2, "/*") == 0) {
        const std::size_t end = text.find("*/", at + 2);
        return end == std::string::npos ? text.size() : end + 2;
    }
    if (text[at] == '"' || text[at] == '\'') {
        std::size_t i = at + 1;
        while (i < text.size() && text[i] != text[at] && text[i] != '\n') {
            i += text[i] == '\\' ? 2 : 1;
        }
        return std::min(i + 1, text.size());
    }
    return at;
}

// The name in "__kernel [__attribute__((...))] void name(": the last word before the parameter
// list, attributes skipped.
std::string kernel_name(const std::string& text, std::size_t at) {
    static constexpr std::string_view kAttribute = "__attribute__";
    std::string last;
    while (at < text.size() && text[at] != '(' && text[at] != '{' && text[at] != ';') {
        if (text.compare(at, kAttribute.size(), kAttribute) == 0) {
            at = text.find('(', at);
            for (int depth = 0; at < text.size(); ++at) {
                depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            ++at;
        } else if (identifier_char(text[at])) {
            const std::size_t begin = at;
            while (at < text.size() && identifier_char(text[at])) {
                ++at;
            }
            last = text.substr(begin, at - begin);
        } else {
            ++at;
        }
    }
    return last;
}

// The file a line marker ("# 12 \"film/effects/grain/FilmGrain.cl\"", which the preprocessor
// leaves) at `at` names; empty when no marker starts there.
std::string_view marked_file(std::string_view text, std::size_t at) {
    if (text[at] != '#' || (at > 0 && text[at - 1] != '\n')) {
        return {};
    }
    std::size_t i = at + 1;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i == digits || i + 1 >= text.size() || text[i] != ' ' || text[i + 1] != '"') {
        return {};
    }
    const std::size_t begin = i + 2;
    const std::size_t end = text.find_first_of("\"\n", begin);
    return end == std::string_view::npos || text[end] != '"' ? std::string_view()
                                                             : text.substr(begin, end - begin);
}

} // namespace

ProgramParts::ProgramParts(std::string text, int parts, const BuildCosts* costs)
    : m_text(std::move(text)) {
    static constexpr std::string_view kKeyword = "__kernel";
    int depth = 0;
    Kernel* open = nullptr; // a kernel whose body has not closed yet
    std::map<std::string_view, int> files;
    int file = -1;    // of the last line marker
    int unmarked = 0; // kernels before any marker are each a family of their own
    for (std::size_t i = 0; i < m_text.size();) {
        if (const std::string_view name = marked_file(m_text, i); !name.empty()) {
            file = files.emplace(name, static_cast<int>(files.size())).first->second;
        }
        if (const std::size_t skipped = skip_comment_or_literal(m_text, i); skipped != i) {
            i = skipped;
            continue;
        }
        const char c = m_text[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0) {
                break;
            }
            if (depth == 0 && open) {
                open->end = i + 1;
                open = nullptr;
            }
        } else if (depth == 0 && !open && m_text.compare(i, kKeyword.size(), kKeyword) == 0 &&
                   (i == 0 || !identifier_char(m_text[i - 1])) &&
                   !identifier_char(m_text[std::min(i + kKeyword.size(), m_text.size() - 1)])) {
            m_kernels.push_back({i, 0, kernel_name(m_text, i + kKeyword.size()), 0,
                                 file >= 0 ? file : -1 - unmarked++});
            open = &m_kernels.back();
            i += kKeyword.size();
            continue;
        }
        ++i;
    }
    // A text whose braces do not balance is built whole: the compiler reports what is wrong.
    if (depth != 0 || open) {
        m_kernels.clear();
    }
    // The kernels of one file go to one part while together they cost no more than a part's
    // share: the helpers they share (a morphology pass, a resampled run) are then built, and
    // parsed at each start, once rather than in every part holding one of them. Costlier files
    // are split kernel by kernel.
    const auto weight = [costs](const Kernel& kernel) -> std::size_t {
        if (costs) {
            if (const auto found = costs->find(kernel.name); found != costs->end()) {
                return static_cast<std::size_t>(std::max(0, found->second));
            }
        }
        return kernel.end - kernel.begin;
    };
    std::map<int, std::size_t> family_weight;
    std::size_t total = 0;
    for (const Kernel& kernel : m_kernels) {
        family_weight[kernel.family] += weight(kernel);
        total += weight(kernel);
    }
    const std::size_t share = total / static_cast<std::size_t>(std::max(1, parts));
    struct Unit {
        std::vector<Kernel*> kernels;
        std::size_t weight = 0;
    };
    std::vector<Unit> units;
    std::map<int, std::size_t> unit_of_family;
    for (Kernel& kernel : m_kernels) {
        const bool whole = family_weight[kernel.family] <= share;
        const auto [found, added] = unit_of_family.emplace(kernel.family, units.size());
        if (!whole || added) {
            units.emplace_back();
        }
        Unit& unit = whole ? units[found->second] : units.back();
        unit.kernels.push_back(&kernel);
        unit.weight += weight(kernel);
    }
    m_count = std::max(1, std::min(parts, static_cast<int>(units.size())));
    // Costliest units first, each to the part that costs least so far.
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit& a, const Unit& b) { return a.weight > b.weight; });
    std::vector<std::size_t> load(static_cast<std::size_t>(m_count), 0);
    for (const Unit& unit : units) {
        const auto lightest = std::min_element(load.begin(), load.end());
        for (Kernel* kernel : unit.kernels) {
            kernel->part = static_cast<int>(lightest - load.begin());
        }
        *lightest += unit.weight;
    }
    m_costs = load;
    // Every start looks up each part's cache file: hashed here once rather than built and
    // hashed at each look.
    for (int part = 0; part < m_count; ++part) {
        std::uint64_t hash = kFnv1a64OffsetBasis;
        each_piece(part, [&](std::string_view piece) { hash = fnv1a_64_continued(hash, piece); });
        m_hashes.push_back(hash);
    }
}

template <class Take>
void ProgramParts::each_piece(int part, const Take& take) const {
    const std::string_view text = m_text;
    std::string breaks;
    std::size_t at = 0;
    for (const Kernel& kernel : m_kernels) {
        if (kernel.part == part) {
            continue;
        }
        take(text.substr(at, kernel.begin - at));
        breaks.assign(static_cast<std::size_t>(std::count(m_text.begin() + kernel.begin,
                                                          m_text.begin() + kernel.end, '\n')),
                      '\n');
        take(std::string_view(breaks));
        at = kernel.end;
    }
    take(text.substr(at));
}

std::string ProgramParts::text(int part) const {
    std::string kept;
    kept.reserve(m_text.size());
    each_piece(part, [&](std::string_view piece) { kept.append(piece); });
    return kept;
}

std::uint64_t ProgramParts::text_hash(int part) const {
    return m_hashes.at(static_cast<std::size_t>(part));
}

int ProgramParts::part_of(const std::string& kernel) const {
    for (const Kernel& entry : m_kernels) {
        if (entry.name == kernel) {
            return entry.part;
        }
    }
    return 0;
}

std::vector<std::string> ProgramParts::kernels(int part) const {
    std::vector<std::string> names;
    for (const Kernel& kernel : m_kernels) {
        if (kernel.part == part) {
            names.push_back(kernel.name);
        }
    }
    return names;
}

} // namespace morvanta::impl
