// The split of a program text into parts that build at once: host only, no device.
#include "core/states/hash.h"
#include "gpu/opencl/impl_gpu_library_cache.h"
#include "gpu/opencl/program_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using morvanta::impl::ProgramParts;

// Appends a kernel of `statements` stores, whose length is what the split weighs.
void add_kernel(std::string& text, const std::string& name, int statements) {
    text += "__kernel void " + name + "(__global int* o) {\n";
    for (int i = 0; i < statements; ++i) {
        text += "  o[" + std::to_string(i) + "] = " + std::to_string(i) + ";\n";
    }
    text += "}\n";
}

std::vector<std::string> all_kernels(const ProgramParts& parts) {
    std::vector<std::string> names;
    for (int part = 0; part < parts.count(); ++part) {
        for (const std::string& name : parts.kernels(part)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each kernel definition of a text found, under its own name, in exactly one part, whose text
// holds it and no other part's kernel, with every line where it was.
TEST(ProgramParts, EveryKernelIsInExactlyOnePartAtItsLines) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> kernels;
    } cases[] = {
        {"plain",
         "static inline float twice(float x) { return 2.0f * x; }\n"
         "__kernel void kernel_a(__global float* out) {\n  out[0] = twice(1.0f);\n}\n"
         "__kernel void kernel_b(__global float* out) { if (out) { out[1] = 2.0f; } }\n"
         "__kernel void kernel_c(__global float* out) { out[2] = 3.0f; }\n",
         {"kernel_a", "kernel_b", "kernel_c"}},
        {"attributes before the name",
         "__kernel __attribute__((flatten)) void kernel_flat(__global int* o) { o[0] = 1; }\n"
         "__kernel __attribute__((reqd_work_group_size(8, 1, 1)))\nvoid kernel_sized("
         "__global int* o) { o[0] = 2; }\n",
         {"kernel_flat", "kernel_sized"}},
        {"comments, strings and helpers named like kernels",
         "// __kernel void kernel_commented(void) { }\n"
         "/* { unbalanced in a comment */\n"
         "static inline int my__kernel_helper(int x) { return x; }\n"
         "__constant char kBrace[] = \"}{\";\n"
         "__kernel void kernel_real(__global int* o) { o[0] = my__kernel_helper('}'); }\n",
         {"kernel_real"}},
    };
    for (const auto& c : cases) {
        const ProgramParts parts(c.text, 2);
        std::vector<std::string> expected = c.kernels;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(all_kernels(parts), expected) << c.name;
        EXPECT_EQ(parts.count(), std::min<int>(2, static_cast<int>(c.kernels.size()))) << c.name;
        const auto lines = std::count(c.text.begin(), c.text.end(), '\n');
        for (int part = 0; part < parts.count(); ++part) {
            const std::string text = parts.text(part);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines) << c.name << part;
            // The cache file is named by this hash, worked out without the text.
            EXPECT_EQ(parts.text_hash(part), morvanta::fnv1a_64(text)) << c.name << part;
            for (const std::string& kernel : c.kernels) {
                const bool here = text.find(" " + kernel + "(") != std::string::npos;
                EXPECT_EQ(here, parts.part_of(kernel) == part) << c.name << " " << kernel;
            }
        }
        // The helpers stay in every part.
        if (c.text.find("twice") != std::string::npos) {
            for (int part = 0; part < parts.count(); ++part) {
                EXPECT_NE(parts.text(part).find("float twice(float x)"), std::string::npos);
            }
        }
    }
}

// Text that cannot be split is built whole, so the compiler reports on it as written.
TEST(ProgramParts, TextsWithoutKernelsOrBalancedBracesAreOnePartHoldingTheWholeText) {
    for (const std::string text : {std::string("static inline int f(int x) { return x; }\n"),
                                   std::string("__kernel void kernel_broken( {"),
                                   std::string("__kernel void a(void) { }\n}\n"), std::string()}) {
        const ProgramParts parts(text);
        EXPECT_EQ(parts.count(), 1) << text;
        EXPECT_EQ(parts.text(0), text);
        EXPECT_EQ(parts.text_hash(0), morvanta::fnv1a_64(text));
        EXPECT_EQ(parts.part_of("a"), 0);
    }
}

// Kernels spread over the parts by their length, the longest first: no part is left empty and
// the longest two do not share one.
TEST(ProgramParts, LongKernelsGoToPartsOfTheirOwn) {
    std::string text;
    std::map<std::string, int> parts_of;
    const auto kernel = [&](const std::string& name, int statements) {
        add_kernel(text, name, statements);
    };
    kernel("kernel_long", 40);
    for (int i = 0; i < 6; ++i) {
        kernel("kernel_short_" + std::to_string(i), 2);
    }
    kernel("kernel_longer", 60);
    const ProgramParts parts(text, 3);
    ASSERT_EQ(parts.count(), 3);
    EXPECT_NE(parts.part_of("kernel_long"), parts.part_of("kernel_longer"));
    for (int part = 0; part < parts.count(); ++part) {
        EXPECT_FALSE(parts.kernels(part).empty()) << part;
    }
    // The same text always splits the same way: cache files of one machine fit another.
    const ProgramParts again(text, 3);
    for (int part = 0; part < parts.count(); ++part) {
        EXPECT_EQ(again.text(part), parts.text(part));
    }
}

// Measured build costs outweigh the text's length: a short kernel that is costly to build gets a
// part of its own, a file of short but costly kernels is split, the long cheap kernels share the
// rest, and each part's cost is the sum of its kernels'.
TEST(ProgramParts, MeasuredCostsBalanceTheParts) {
    std::string text;
    const auto kernel = [&](const std::string& name, int statements) {
        add_kernel(text, name, statements);
    };
    text += "# 1 \"heavy.cl\"\n";
    kernel("kernel_heavy", 1);
    text += "# 1 \"morph.cl\"\n";
    kernel("kernel_dilate", 1);
    kernel("kernel_erode", 1);
    text += "# 1 \"long.cl\"\n";
    for (int i = 0; i < 4; ++i) {
        kernel("kernel_long_" + std::to_string(i), 40);
    }
    const morvanta::impl::BuildCosts costs{{"kernel_heavy", 9000}, {"kernel_dilate", 4000},
                                           {"kernel_erode", 4000}, {"kernel_long_0", 100},
                                           {"kernel_long_1", 100}, {"kernel_long_2", 100},
                                           {"kernel_long_3", 100}};
    const ProgramParts by_length(text, 3);
    ASSERT_EQ(by_length.count(), 3);
    EXPECT_EQ(by_length.part_of("kernel_dilate"), by_length.part_of("kernel_erode"));
    const ProgramParts parts(text, 3, &costs);
    ASSERT_EQ(parts.count(), 3);
    EXPECT_EQ(parts.kernels(parts.part_of("kernel_heavy")),
              std::vector<std::string>{"kernel_heavy"});
    EXPECT_NE(parts.part_of("kernel_dilate"), parts.part_of("kernel_erode"));
    EXPECT_NE(parts.part_of("kernel_dilate"), parts.part_of("kernel_heavy"));
    EXPECT_NE(parts.part_of("kernel_erode"), parts.part_of("kernel_heavy"));
    std::size_t total = 0;
    for (int part = 0; part < parts.count(); ++part) {
        std::size_t sum = 0;
        for (const std::string& name : parts.kernels(part)) {
            sum += static_cast<std::size_t>(costs.at(name));
        }
        EXPECT_EQ(parts.cost(part), sum) << part;
        total += sum;
    }
    EXPECT_EQ(total, 17400u);
}

// The kernels of one source file, as the preprocessor's line markers tell, share a part so that
// the helpers they share are built once; a file longer than a part's share is split as any
// kernels are. A text without markers splits kernel by kernel.
TEST(ProgramParts, KernelsOfOneShortFileShareAPart) {
    std::string text;
    const auto kernel = [&](const std::string& name, int statements) {
        add_kernel(text, name, statements);
    };
    text += "# 1 \"morph.cl\"\nstatic inline int shared(int x) { return x; }\n";
    kernel("kernel_dilate", 3);
    kernel("kernel_erode", 3);
    text += "# 1 \"long.cl\" 1\n";
    for (int i = 0; i < 4; ++i) {
        kernel("kernel_long_" + std::to_string(i), 20);
    }
    text += "# 1 \"blend.cl\"\n";
    kernel("kernel_blend", 3);
    // Back in the first file after an include: still its family.
    text += "# 40 \"morph.cl\" 2\n";
    kernel("kernel_close", 3);
    const ProgramParts parts(text, 3);
    ASSERT_EQ(parts.count(), 3);
    EXPECT_EQ(parts.part_of("kernel_dilate"), parts.part_of("kernel_erode"));
    EXPECT_EQ(parts.part_of("kernel_dilate"), parts.part_of("kernel_close"));
    std::set<int> long_parts;
    for (int i = 0; i < 4; ++i) {
        long_parts.insert(parts.part_of("kernel_long_" + std::to_string(i)));
    }
    EXPECT_GT(long_parts.size(), 1u) << "a file longer than a share stays whole";
    for (int part = 0; part < parts.count(); ++part) {
        EXPECT_FALSE(parts.kernels(part).empty()) << part;
    }
}

// The key a kernel's program is kept under: one per part of one text, so kernels of one part share
// a program and no kernel gets another part's or another text's.
TEST(ProgramParts, PartKeysTellPartsAndTextsApart) {
    using morvanta::impl::GPULibraryCache;
    std::string text;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("kernel_" + std::to_string(i));
        text += "__kernel void " + names.back() +
                "(__global int* o) { o[0] = " + std::to_string(i) + "; }\n";
    }
    // Same length and lines, one kernel's body changed.
    std::string other = text;
    other[other.find("= 7;")] = '+';
    const ProgramParts parts(text);
    ASSERT_EQ(parts.count(), ProgramParts::kParts);
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            EXPECT_EQ(GPULibraryCache::part_key(text, a) == GPULibraryCache::part_key(text, b),
                      parts.part_of(a) == parts.part_of(b))
                << a << " " << b;
            EXPECT_NE(GPULibraryCache::part_key(text, a), GPULibraryCache::part_key(other, b))
                << a << " " << b;
        }
    }
    // A kernel the text lacks is looked for in part 0, where creating it fails.
    ASSERT_FALSE(parts.kernels(0).empty());
    EXPECT_EQ(GPULibraryCache::part_key(text, "kernel_missing"),
              GPULibraryCache::part_key(text, parts.kernels(0).front()));
}

} // namespace
