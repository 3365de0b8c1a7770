#include "gpu/opencl/program_source.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>
#include <utility>

namespace morvanta::impl {
namespace {

std::mutex& lock() {
    static std::mutex instance;
    return instance;
}

// Never destroyed: a render left running when the program ends may still build a function
// while the statics are torn down.
ProgramSource& installed() {
    static ProgramSource& instance = *new ProgramSource;
    return instance;
}

} // namespace

void set_program_source(ProgramSource source) {
    const std::lock_guard guard(lock());
    installed() = std::move(source);
}

ProgramSource program_source() {
    const std::lock_guard guard(lock());
    return installed();
}

} // namespace morvanta::impl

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

} // namespace

ProgramParts::ProgramParts(std::string text, int parts)
    : m_text(std::move(text)) {
    static constexpr std::string_view kKeyword = "__kernel";
    int depth = 0;
    Kernel* open = nullptr; // a kernel whose body has not closed yet
    for (std::size_t i = 0; i < m_text.size();) {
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
            m_kernels.push_back({i, 0, kernel_name(m_text, i + kKeyword.size()), 0});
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
    m_count = std::max(1, std::min(parts, static_cast<int>(m_kernels.size())));
    // Longest kernels first, each to the part with the least text so far: the length stands in
    // for the compile time, which is not known before the build.
    std::vector<Kernel*> by_length;
    for (Kernel& kernel : m_kernels) {
        by_length.push_back(&kernel);
    }
    std::stable_sort(by_length.begin(), by_length.end(), [](const Kernel* a, const Kernel* b) {
        return a->end - a->begin > b->end - b->begin;
    });
    std::vector<std::size_t> load(static_cast<std::size_t>(m_count), 0);
    for (Kernel* kernel : by_length) {
        const auto lightest = std::min_element(load.begin(), load.end());
        kernel->part = static_cast<int>(lightest - load.begin());
        *lightest += kernel->end - kernel->begin;
    }
}

std::string ProgramParts::text(int part) const {
    std::string kept;
    kept.reserve(m_text.size());
    std::size_t at = 0;
    for (const Kernel& kernel : m_kernels) {
        if (kernel.part == part) {
            continue;
        }
        kept.append(m_text, at, kernel.begin - at);
        kept.append(static_cast<std::size_t>(std::count(m_text.begin() + kernel.begin,
                                                        m_text.begin() + kernel.end, '\n')),
                    '\n');
        at = kernel.end;
    }
    kept.append(m_text, at);
    return kept;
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
