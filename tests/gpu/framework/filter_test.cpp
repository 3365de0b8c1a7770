// The filter chain: which texture each item writes, the final copy, emplace, nesting and names.
#include "gpu/framework/filter.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using morvanta::Filter;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::kTestLibrary;
using morvanta::test::queue;
using Texture = std::shared_ptr<TextureHolder>;

using morvanta::test::contents;

// desc.length() is in bytes, hence the division. The values are multiples of a quarter, which a
// float holds exactly at these sizes, so sums can be compared with ASSERT_EQ and no tolerance:
// from -2 they run -1.75, -1.5 and so on.
Texture filled(std::size_t width, std::size_t height, float start) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> values(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = start + static_cast<float>(i) * 0.25f;
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

// Adds one to every channel and notes which textures it was given.
class AddOne : public morvanta::Kernel {
public:
    struct Step {
        Texture source;
        Texture target;
    };
    // Keeps a reference to the vector, so the vector must outlive the kernel: the tests declare it
    // before the chain. The name passed on must be that of a kernel in kTestLibrary.
    explicit AddOne(std::vector<Step>& steps)
        : Kernel(queue(), "kernel_add_one", nullptr, nullptr, true, kTestLibrary)
        , m_steps(steps) {}
    // Called by the chain with the textures it chose. The items of a test, nested ones too, share
    // one vector, so its order is the order in which they ran.
    void process(const Texture& source, const Texture& destination) override {
        m_steps.push_back({source, destination});
        Kernel::process(source, destination);
    }

private:
    std::vector<Step>& m_steps;
};

// Compares by identity first, then by label. The destination is tested before the source, so where
// both are one texture the answer is "destination". Anything else returns its label, which then
// appears in the failed comparison.
std::string role(const Texture& texture, const Texture& source, const Texture& destination) {
    if (texture == destination) {
        return "destination";
    }
    if (texture == source) {
        return "source";
    }
    const std::string label = texture->get_desc().label;
    // Only the end is matched, because the part in brackets is the chain's name. The working
    // textures of a nested and an enclosing chain therefore get the same role.
    if (label.ends_with("] ping texture")) {
        return "ping";
    }
    if (label.ends_with("] pong texture")) {
        return "pong";
    }
    return "unknown: " + label;
}

// Checks each chain by the textures its items wrote and by the values that reach the destination.
// With three items and equal sizes, the items read source, ping and pong and write ping, pong and
// destination, so each value arrives with 3 added.
TEST(Filter, ChainWritesThroughPingPongAndDestination) {
    struct Case {
        const char* name;
        std::vector<bool> enabled; // one AddOne per entry
        std::size_t destination_size;
        bool destination_is_source;
        bool emplace;
        std::vector<std::string> targets;
        float added;
    };
    const Case cases[] = {
        {"no items", {}, 8, false, false, {}, 0},
        {"no items, destination is the source", {}, 8, true, false, {}, 0},
        {"one item", {true}, 8, false, false, {"destination"}, 1},
        {"three items", {true, true, true}, 8, false, false, {"ping", "pong", "destination"}, 3},
        {"disabled first item", {false, true, true}, 8, false, false, {"ping", "destination"}, 2},
        // The last enabled item writes the destination: nothing is copied after it.
        {"disabled last items",
         {true, true, false, false},
         8,
         false,
         false,
         {"ping", "destination"},
         2},
        {"larger destination", {true, true, true}, 16, false, false, {"ping", "pong", "ping"}, 3},
        // Each item writes a texture other than the one it reads.
        {"emplace", {true, true, true}, 8, false, true, {"destination", "pong", "destination"}, 3},
        // An even number starts in the pong texture, so the last writes the destination.
        {"emplace, two items", {true, true}, 8, false, true, {"pong", "destination"}, 2},
        {"emplace, two of three on",
         {true, false, true},
         8,
         false,
         true,
         {"pong", "destination"},
         2},
        {"destination is the source", {true}, 8, true, false, {"pong"}, 1},
    };
    for (const Case& c : cases) {
        const Texture source = filled(8, 8, -2.0f);
        // Read before the chain runs: when the destination is the source, these values are gone
        // afterwards.
        const std::vector<float> original = contents(source);
        const Texture destination = c.destination_is_source
                                        ? source
                                        : filled(c.destination_size, c.destination_size, -100.0f);
        std::vector<AddOne::Step> steps;
        Filter filter(queue(), source, destination, true, "");
        for (const bool enabled : c.enabled) {
            filter.add(std::make_shared<AddOne>(steps), enabled, false);
        }
        filter.process(c.emplace);

        std::vector<std::string> targets;
        for (const auto& step : steps) {
            targets.push_back(role(step.target, source, destination));
            // In OpenCL the result is undefined when a kernel reads and writes one image through
            // separate read and write arguments, so the chain must alternate even when it works in
            // place.
            EXPECT_NE(step.source, step.target) << c.name;
            // The working textures follow the source's size, not the destination's, so scaling is
            // left to the final copy.
            if (c.destination_size != 8 && step.target != destination) {
                EXPECT_EQ(step.target->get_width(), 8u) << c.name << ": the source's size";
            }
        }
        EXPECT_EQ(targets, c.targets) << c.name;

        const std::vector<float> result = contents(destination);
        if (c.destination_size == 8) {
            for (std::size_t i = 0; i < original.size(); ++i) {
                ASSERT_EQ(result[i], original[i] + c.added) << c.name << ", value " << i;
            }
        } else {
            // Resampled by the final copy: every texel written.
            for (const float value : result) {
                ASSERT_GT(value, -50.0f) << c.name;
            }
        }
    }
}

// The enclosing chain adds one and the nested chain two, so each value rises by 3. The kernels
// share one vector, and its size shows that no item was left out or run twice.
TEST(Filter, NestedFilterRunsAsOneItem) {
    const Texture source = filled(4, 4, 0.0f);
    const Texture destination = filled(4, 4, -100.0f);
    std::vector<AddOne::Step> steps;
    // Made without textures: the enclosing chain hands it a source and a destination when its turn
    // comes.
    auto inner = std::make_shared<Filter>(queue(), nullptr, nullptr, true, "");
    inner->add(std::make_shared<AddOne>(steps), true, false)
        .add(std::make_shared<AddOne>(steps), true, false);
    Filter outer(queue(), source, destination, true, "");
    outer.add(std::make_shared<AddOne>(steps), true, false).add(inner, true, false);
    outer.process();
    const std::vector<float> in = contents(source);
    const std::vector<float> out = contents(destination);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i], in[i] + 3.0f) << i;
    }
    EXPECT_EQ(steps.size(), 3u);
}

// A nested chain working in place needs a pong texture; while the enclosing chain's destination
// is not yet written, that is the destination, not a new frame. Never once it is the target or
// the enclosing chain works in place.
TEST(Filter, ANestedChainBorrowsTheUnwrittenDestinationAsItsPong) {
    struct Case {
        const char* name;
        bool nestedFirst; // else an AddOne first and the nested chain last
        bool emplace;
        std::vector<std::string> targets;
    };
    // In the first row the nested chain's target is ping: its three items write ping, the borrowed
    // destination and ping again, then the outer item writes the destination. In the second the
    // destination is already the nested chain's target, so its two items go through a pong of its
    // own. In the third the enclosing chain has two items and starts in its pong; the nested chain
    // alternates between that and another pong, so one name stands for two textures.
    const Case cases[] = {
        {"nested first", true, false, {"ping", "destination", "ping", "destination"}},
        {"nested last", false, false, {"ping", "pong", "destination"}},
        {"enclosing chain in place", true, true, {"pong", "pong", "pong", "destination"}},
    };
    for (const Case& c : cases) {
        const Texture source = filled(8, 8, -2.0f);
        const Texture destination = filled(8, 8, -100.0f);
        std::vector<AddOne::Step> steps;
        auto inner = std::make_shared<Filter>(queue(), nullptr, nullptr, true, "");
        // An odd count makes an in-place chain begin in its target, an even one in its pong, so
        // the rows cover both starts.
        const int innerItems = c.nestedFirst ? 3 : 2;
        for (int i = 0; i < innerItems; ++i) {
            inner->add(std::make_shared<AddOne>(steps), true, false);
        }
        Filter outer(queue(), source, destination, true, "");
        if (c.nestedFirst) {
            outer.add(inner, true, true).add(std::make_shared<AddOne>(steps), true, false);
        } else {
            outer.add(std::make_shared<AddOne>(steps), true, false).add(inner, true, true);
        }
        outer.process(c.emplace);

        std::vector<std::string> targets;
        for (const auto& step : steps) {
            targets.push_back(role(step.target, source, destination));
            // Needed beside the names: in the in-place row it tells the two textures called pong
            // apart.
            EXPECT_NE(step.source, step.target) << c.name;
        }
        EXPECT_EQ(targets, c.targets) << c.name;
        const std::vector<float> in = contents(source);
        const std::vector<float> out = contents(destination);
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i], in[i] + static_cast<float>(innerItems + 1)) << c.name << ", " << i;
        }
    }
}

// Each render (a new chain, as the engine makes one per render) of a frame size seen before works
// in the textures of the last one instead of faulting in new frames.
TEST(Filter, ANewChainReusesTheWorkingTexturesOfTheLast) {
    const Texture source = filled(8, 8, -2.0f);
    const Texture destination = filled(8, 8, -100.0f);
    const auto run = [&] {
        std::vector<AddOne::Step> steps;
        Filter filter(queue(), source, destination, true, "");
        for (int i = 0; i < 3; ++i) {
            filter.add(std::make_shared<AddOne>(steps), true, false);
        }
        filter.process();
        std::vector<const void*> working;
        for (const auto& step : steps) {
            if (step.target != destination) {
                working.push_back(step.target->get_memory());
            }
        }
        // The pool may hand the two textures out in the other order, so they are compared as a
        // set.
        std::ranges::sort(working);
        return working;
    };
    morvanta::TexturePool& pool = morvanta::TexturePool::shared();
    const std::size_t idle = pool.idle_count();
    const std::vector<const void*> first = run();
    EXPECT_EQ(first.size(), 2u);
    // Given back when the chain went, and taken again by the next.
    EXPECT_EQ(pool.idle_count(), idle + 2);
    EXPECT_EQ(run(), first);
    EXPECT_EQ(pool.idle_count(), idle + 2);
}

// Only the working textures some item writes are taken: a chain whose one item writes the
// destination holds no frame beside it.
TEST(Filter, AChainTakesOnlyTheWorkingTexturesItsItemsWrite) {
    const Texture source = filled(8, 8, -2.0f);
    const Texture destination = filled(8, 8, -100.0f);
    morvanta::TexturePool& pool = morvanta::TexturePool::shared();
    // One item writes the destination directly and needs no working texture, two go through ping,
    // three through ping and pong.
    for (const auto& [items, working] : {std::pair{1, 0u}, {2, 1u}, {3, 2u}}) {
        // Empties the shared pool, so that the count afterwards comes from this chain alone.
        pool.clear();
        {
            // The inner scope ends the chain before the count, because a texture still in use is
            // not idle.
            std::vector<AddOne::Step> steps;
            Filter filter(queue(), source, destination, true, "");
            for (int i = 0; i < items; ++i) {
                filter.add(std::make_shared<AddOne>(steps), true, false);
            }
            filter.process();
        }
        EXPECT_EQ(pool.idle_count(), working) << items << " items";
        // The source starts at -2, so three items leave 1 here. This shows that the chain ran and
        // did not merely hold few textures.
        EXPECT_EQ(contents(destination)[0], -2.0f + static_cast<float>(items)) << items;
    }
}

TEST(Filter, IntermediateTexturesAreLabelledWithTheName) {
    struct Named : Filter {
        Named(const Texture& source, const Texture& destination)
            : Filter(queue(), source, destination, true, "") {
            set_name("Base Filter");
        }
    };
    const Texture source = filled(4, 4, 0.0f);
    std::vector<AddOne::Step> steps;
    Named named(source, filled(4, 4, 0.0f));
    // Two items, so that the first writes a working texture whose label can be read; a single one
    // would write the destination.
    named.add(std::make_shared<AddOne>(steps), true, false)
        .add(std::make_shared<AddOne>(steps), true, false);
    named.process();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].target->get_desc().label, "Filter[Base Filter] ping texture");
    EXPECT_EQ(steps[0].target->get_desc().mem_flags, 8);
    EXPECT_EQ(named.get_name(), "Base Filter");

    Filter plain(queue(), source, filled(4, 4, 0.0f), true, "");
    EXPECT_EQ(plain.get_name(), "morvanta::Filter");
    const Filter copy = named;
    EXPECT_EQ(copy.get_name(), "Base Filter");
}

// Items are switched by index or by pointer, and the answer says whether the item was found. A
// nested chain counts as one item, so this chain has indices 0 and 1, and -1 and 2 are refused.
TEST(Filter, EnablingItems) {
    std::vector<AddOne::Step> steps;
    const auto first = std::make_shared<AddOne>(steps);
    const auto absent = std::make_shared<AddOne>(steps);
    Filter filter(queue(), nullptr, nullptr, true, "");
    filter.add(first, true, false)
        .add(std::make_shared<Filter>(queue(), nullptr, nullptr, true, ""), true, false);
    struct Case {
        int index;
        bool accepted;
    };
    for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, false}}) {
        EXPECT_EQ(filter.set_enabled(c.index, false), c.accepted) << c.index;
    }
    // Turns the first item on again, so that the empty step list below is due to the absent source
    // and not to a disabled item.
    EXPECT_TRUE(filter.set_enabled(first, true));
    EXPECT_FALSE(filter.set_enabled(absent, true));
    // Without a source the chain does nothing.
    filter.process();
    EXPECT_TRUE(steps.empty());
}

// Enabled items with nowhere to write are an error, unlike a chain without a source, which returns
// quietly. Working in place removes the need for a destination.
TEST(Filter, ItemsWithoutADestinationAreRefused) {
    std::vector<AddOne::Step> steps;
    Filter filter(queue(), filled(4, 4, 0.0f), nullptr, true, "");
    filter.add(std::make_shared<AddOne>(steps), true, false);
    EXPECT_THROW(filter.process(), std::runtime_error);
    // In place on the source instead.
    const Texture source = filter.get_source();
    const std::vector<float> before = contents(source);
    filter.process(true);
    const std::vector<float> after = contents(source);
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i], before[i] + 1.0f);
    }
}

} // namespace
