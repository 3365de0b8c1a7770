// The typed setters of the argument encoder on the real device: probe kernels echo what they
// received, so the packing is checked against the OpenCL compiler's own layouts.
#include "core/states/color_space.h"
#include "core/states/cut.h"
#include "core/states/mapped_value.h"
#include "core/states/vector_types.h"
#include "gpu/framework/function.h"
#include "gpu/opencl/memory_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using morvanta::CommandEncoder;
using morvanta::ComputeSize;
using morvanta::MemoryHolder;
using morvanta::test::queue;

// Sends host values through the encoder's typed setters to probe kernels that write them into
// output buffers, which are read back and compared in order. Each test binds its inputs first and
// its output buffers at the indices after them, then runs a single work item. The expected lists
// therefore mirror the order in which a probe writes, and a change to a probe must be matched in
// its buffer size and list.
constexpr const char* kProbes = "tests/gpu/framework/encoder_probes.cl";
// One item in one group, so a probe writes its output exactly once.
const ComputeSize kOneItem{{1, 1, 1}, {1, 1, 1}, 1};

// T must match the element type the probe wrote, as the bytes are not converted. The check is
// EXPECT because a fatal assertion cannot be used in a function that returns a value; after a
// failed read the vector is still returned.
template <typename T>
std::vector<T> read(const std::shared_ptr<MemoryHolder>& memory, std::size_t count) {
    std::vector<T> values(count);
    const morvanta::Error error = memory->get_contents(values.data(), count * sizeof(T));
    EXPECT_EQ(error.code.value(), 0) << error.message();
    return values;
}

TEST(CommandEncoderOnDevice, VectorsSliderValuesAndFlagsArriveInPlace) {
    morvanta::Function probe(queue(), "probe_vectors", true, kProbes);
    // 2 + 3 + 4 vector components, then one float each for cut and mapped.
    const auto floats = MemoryHolder::Make(queue(), 11 * sizeof(float));
    // Nine signed and nine unsigned components, nine flags from the arrays and the single flag:
    // 28.
    const auto ints = MemoryHolder::Make(queue(), 28 * sizeof(std::int32_t));
    morvanta::states::Cut cut{0.75f, 0.0f, 2.0f};
    // Passed mapped and unclamped: 150 on [0, 100] -> [0, 1] extrapolates to 1.5.
    morvanta::states::MappedValue mapped{150.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    probe.execute(kOneItem, [&](CommandEncoder& encoder) {
        encoder.set(morvanta::math::float2{1.5f, -2.5f}, 0);
        // OpenCL gives a three-component vector the size of a four-component one, so this argument
        // must be 16 bytes and 12 packed bytes would be refused. The int and uint triples have the
        // same rule.
        encoder.set(morvanta::math::float3{3.0f, 4.0f, 5.0f}, 1);
        encoder.set(morvanta::math::float4{6.0f, 7.0f, 8.0f, 9.0f}, 2);
        encoder.set(arma::Col<std::int32_t>::fixed<2>{-1, 2}, 3);
        encoder.set(arma::Col<std::int32_t>::fixed<3>{-3, 4, -5}, 4);
        encoder.set(arma::Col<std::int32_t>::fixed<4>{6, -7, 8, -9}, 5);
        encoder.set(arma::Col<std::uint32_t>::fixed<2>{10, 11}, 6);
        encoder.set(arma::Col<std::uint32_t>::fixed<3>{12, 13, 4000000000u}, 7);
        encoder.set(arma::Col<std::uint32_t>::fixed<4>{15, 16, 17, 18}, 8);
        // OpenCL does not allow bool as a kernel argument type, so flags have to be converted on
        // the way; they come back as 1 and 0.
        encoder.set(std::array<bool, 2>{true, false}, 9);
        encoder.set(std::array<bool, 3>{false, true, true}, 10);
        encoder.set(std::array<bool, 4>{true, true, false, true}, 11);
        encoder.set(true, 12);
        encoder.set(cut, 13);
        encoder.set(mapped, 14);
        encoder.set(floats, 15);
        encoder.set(ints, 16);
    });
    EXPECT_EQ(read<float>(floats, 11),
              (std::vector<float>{1.5f, -2.5f, 3, 4, 5, 6, 7, 8, 9, 0.75f, 1.5f}));
    // The value does not fit a signed int. The buffer is read as int32, where the same bits mean
    // 4000000000 - 4294967296 = -294967296.
    const std::int32_t big = static_cast<std::int32_t>(4000000000u);
    EXPECT_EQ(read<std::int32_t>(ints, 28),
              (std::vector<std::int32_t>{-1, 2,  -3, 4,  -5, 6, -7, 8, -9, 10, 11, 12, 13, big,
                                         15, 16, 17, 18, 1,  0, 0,  1, 1,  1,  1,  0,  1,  1}));
}

TEST(CommandEncoderOnDevice, MatricesArriveInStorageOrder) {
    morvanta::Function probe(queue(), "probe_matrices", true, kProbes);
    const auto out = MemoryHolder::Make(queue(), 29 * sizeof(float));
    arma::fmat44 m44;
    arma::fmat33 m33;
    arma::fmat22 m22;
    for (arma::uword i = 0; i < 16; ++i) {
        // A single index walks Armadillo's storage, which runs down the columns: 1 lands in row 1
        // of column 0, and 4 in row 0 of column 1.
        m44(i) = static_cast<float>(i);
    }
    for (arma::uword i = 0; i < 9; ++i) {
        m33(i) = 100.0f + static_cast<float>(i);
    }
    m22 = {{1.0f, 2.0f}, {3.0f, 4.0f}}; // rows, stored by columns: 1, 3, 2, 4
    probe.execute(kOneItem, [&](CommandEncoder& encoder) {
        encoder.set(m44, 0);
        encoder.set(m33, 1);
        encoder.set(m22, 2);
        encoder.set(out, 3);
    });
    std::vector<float> expected;
    for (int i = 0; i < 16; ++i) {
        expected.push_back(static_cast<float>(i));
    }
    for (int i = 0; i < 9; ++i) {
        expected.push_back(100.0f + static_cast<float>(i));
    }
    // A setter that transposed the matrix would give 1, 2, 3, 4 here.
    expected.insert(expected.end(), {1.0f, 3.0f, 2.0f, 4.0f});
    EXPECT_EQ(read<float>(out, 29), expected);
}

TEST(CommandEncoderOnDevice, AColorSpacePassesItsDeviceDescription) {
    morvanta::states::ColorSpace space;
    space.type = MVNT_Camera;
    space.expandable = 1;
    space.transform_func.is_identity = 0;
    for (arma::uword i = 0; i < 16; ++i) {
        // Halves in the forward matrix and negatives in the inverse keep the two apart, so swapped
        // or shifted matrices cannot pass.
        space.transform_func.cs_forward_matrix(i) = static_cast<float>(i) + 0.5f;
        space.transform_func.cs_inverse_matrix(i) = -static_cast<float>(i);
    }
    space.transform_func.cs_params.gamma.base = 2.4f;
    space.transform_func.cs_params.gamma.gamma_side_break = 0.04f;
    space.transform_func.cs_params.log.log_side_slope = 0.25f;
    space.transform_func.cs_params.log.log2_base = 3.5f;
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward.enabled = 1;
    space.transform_lut.forward.size = 33;
    space.transform_lut.inverse.channels = 3;

    morvanta::Function probe(queue(), "probe_stream_space", true, kProbes);
    // Three leading fields, two matrices of 16 and eight trailing values make 43.
    const auto out = MemoryHolder::Make(queue(), 43 * sizeof(float));
    // These two are unsigned integers, so they get a buffer apart from the floats.
    const auto layout = MemoryHolder::Make(queue(), 2 * sizeof(std::uint32_t));
    probe.execute(kOneItem, [&](CommandEncoder& encoder) {
        encoder.set(space, 0);
        encoder.set(out, 1);
        encoder.set(layout, 2);
    });
    EXPECT_EQ(read<std::uint32_t>(layout, 2), (std::vector<std::uint32_t>{240, 212}));
    // The probe writes integer fields as floats too: the type, expandable and the transform's
    // is_identity.
    std::vector<float> expected{30, 1, 0};
    for (int i = 0; i < 16; ++i) {
        expected.push_back(static_cast<float>(i) + 0.5f);
    }
    for (int i = 0; i < 16; ++i) {
        expected.push_back(-static_cast<float>(i));
    }
    // Four curve parameters, then the table's is_identity, forward.enabled, forward.size and
    // inverse.channels; taking members from both directions shows that each is found at its own
    // place.
    expected.insert(expected.end(), {2.4f, 0.04f, 0.25f, 3.5f, 0, 1, 33, 3});
    EXPECT_EQ(read<float>(out, 43), expected);
}

} // namespace
