// What a start with the program in the cache makes ahead of the first render, through the
// device manager's own load: the render then makes none of it again.
#include "core/states/state.h"
#include "gpu/framework/device_manager.h"
#include "gpu/opencl/impl_function.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "platform/core_assets_manager.h"
#include "tests/pipeline/ready_guard.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>

namespace {

using morvanta::DeviceManager;
using morvanta::State;
using morvanta::impl::kernels_created;

// Selected twice: the first check builds the program when the cache lacks it, the second finds
// it and loads it on the manager's thread, as every later start does.
const void* loadedQueue() {
    DeviceManager& devices = DeviceManager::instance();
    const std::string device = devices.autoSelectDevice();
    EXPECT_EQ(devices.selectDevice(device).code.value(), 0);
    EXPECT_EQ(devices.selectDevice(device).code.value(), 0);
    devices.waitForProgramLoad();
    return devices.acquireCommandQueue();
}

TEST(ProgramLoad, MakesEveryKernelObjectTheFirstRenderUses) {
    const void* queue = loadedQueue();
    ASSERT_NE(queue, nullptr);
    const std::size_t loaded = kernels_created();
    EXPECT_GT(loaded, 0u);

    cv::Mat image(40, 60, CV_32FC4, cv::Scalar(0.3, 0.5, 0.7, 1.0));
    morvanta::test::ReadyGuard guard;
    {
        MorvantaProcessor engine(image, guard, queue);
        State state;
        morvanta::make_default_state(state, morvanta::platform::CoreAssetsManager::instance());
        morvanta::processor::enableEveryEffect(state);
        engine.filmProcessViewported(state, {6000.0f, 4000.0f}, {0.2f, 0.1f, 0.01f, 0.01f},
                                     {60.0f, 40.0f}, true);
        ASSERT_FALSE(engine.getOutputImage().empty());
        engine.computeHistogram();
    }
    EXPECT_EQ(kernels_created(), loaded);
    DeviceManager::instance().releaseCommandQueue(queue);
}

} // namespace
