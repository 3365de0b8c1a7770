// Platforms, devices and the registry's pools of command queues, on the machine's real device.
#include "gpu/opencl/context.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/platform.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvanta::gpu_device_cache;

// Gives the context a lent queue belongs to. The tests below use the handle only for identity,
// collecting it in sets to count how many contexts a pool has opened.
cl_context context_of(const void* queue) {
    return morvanta::opencl::Context(static_cast<cl_command_queue>(const_cast<void*>(queue)))
        .context;
}

TEST(Platforms, DescribeEveryDevice) {
    ASSERT_GT(morvanta::clHelper::platform_count(), 0u) << "no OpenCL platform installed";
    const auto platform = morvanta::clHelper::make_platform(0);
    EXPECT_FALSE(platform->name.empty());
    // A prefix test: the version string has to begin with "OpenCL " followed by whatever version
    // the platform reports.
    EXPECT_EQ(platform->version.rfind("OpenCL ", 0), 0u) << platform->version;
    EXPECT_FALSE(platform->profile.empty());
    ASSERT_FALSE(platform->devices.empty());

    const auto devices = morvanta::clHelper::all_devices();
    ASSERT_FALSE(devices.empty()) << "no OpenCL device";
    for (const auto& device : devices) {
        EXPECT_FALSE(device->name.empty());
        EXPECT_FALSE(device->vendor.empty());
        EXPECT_GT(device->globalMemSize, 0);
        EXPECT_GT(device->maxComputeUnits, 0);
        EXPECT_GE(device->maxWorkGroupSize, 1);
        EXPECT_GT(device->maxMemAllocSize, 0);
        // MHz times 2^20.
        cl_uint mhz = 0;
        // Asks the driver directly, to have a figure independent of the one stored in the device.
        // At 1500 MHz the stored value must be 1572864000.
        clGetDeviceInfo(device->clDeviceID, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof mhz, &mhz,
                        nullptr);
        EXPECT_DOUBLE_EQ(device->maxClockFrequency, mhz * 1048576.0);
    }
}

TEST(Platforms, IndexPastTheCountIsRefused) {
    try {
        // Valid indices run from 0 to the count minus one, so the count itself is the first
        // invalid one, even on a machine with no platform.
        morvanta::clHelper::make_platform(morvanta::clHelper::platform_count());
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "invalid platform ID");
    }
}

// The id is the numeric value of the cl_device_id handle, not a position in the list, so it means
// something only within the running process. A null device has the name "unknown" and the id -1.
TEST(Devices, DisplayNameAndId) {
    const auto device = morvanta::clHelper::all_devices().at(0);
    EXPECT_EQ(morvanta::device_display_name(device.get()), device->vendor + ": " + device->name);
    EXPECT_EQ(morvanta::device_display_name(nullptr), "unknown");
    EXPECT_EQ(morvanta::device_id(nullptr), -1);
    EXPECT_EQ(morvanta::device_id(device.get()),
              reinterpret_cast<std::int64_t>(device->clDeviceID));
}

TEST(Registry, DeviceListFollowsTheTypeMask) {
    gpu_device_cache& registry = gpu_device_cache::instance();
    // The mask bits are 2 for GPUs, 4 for CPUs and 8 for every other type; together they ask for
    // all devices.
    const auto all = registry.get_device_list(2 | 4 | 8);
    ASSERT_FALSE(all.empty());
    for (const int mask : {2, 4, 8}) {
        for (morvanta::clHelper::Device* device : registry.get_device_list(mask)) {
            cl_device_type type = 0;
            clGetDeviceInfo(device->clDeviceID, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
            // The GPU bit is tested first, so a device that reports both types is expected under
            // mask 2 only.
            const int bit = (type & CL_DEVICE_TYPE_GPU) ? 2 : (type & CL_DEVICE_TYPE_CPU) ? 4 : 8;
            EXPECT_EQ(bit, mask) << device->name;
        }
    }
    // If the three lists add up to the full one, no device is dropped or listed under two masks.
    // The default mask, checked next, covers GPUs and CPUs but not the rest.
    const std::size_t split = registry.get_device_list(2).size() +
                              registry.get_device_list(4).size() +
                              registry.get_device_list(8).size();
    EXPECT_EQ(split, all.size());
    EXPECT_EQ(registry.get_device_list().size(),
              registry.get_device_list(2).size() + registry.get_device_list(4).size());
}

TEST(Registry, DefaultDeviceIsTheLastEnumerated) {
    // A local registry has pools of its own, so loans made by other tests through instance()
    // cannot disturb what is expected here.
    gpu_device_cache registry;
    const auto devices = morvanta::clHelper::all_devices();
    ASSERT_NE(registry.get_default_device(), nullptr);
    // Handles are compared rather than Device pointers, because this list comes from a separate
    // enumeration.
    EXPECT_EQ(registry.get_default_device()->clDeviceID, devices.back()->clDeviceID);
    EXPECT_EQ(registry.get_device(devices.back()->clDeviceID), registry.get_default_device());
    EXPECT_EQ(registry.get_device(nullptr), nullptr);
}

// Follows one pool through its growth: sixteen distinct queues share a context, the seventeenth
// loan opens a second context, and a returned queue is then lent again. No queue is given back
// before the seventeenth is asked for, otherwise the pool would not need to grow.
TEST(Registry, LendsSixteenQueuesOfOneContextThenGrows) {
    gpu_device_cache registry;
    const void* device = registry.get_default_device()->clDeviceID;
    std::set<const void*> queues;
    std::set<cl_context> contexts;
    for (int i = 0; i < 16; ++i) {
        const void* queue = registry.get_command_queue(device);
        ASSERT_NE(queue, nullptr);
        queues.insert(queue);
        contexts.insert(context_of(queue));
    }
    EXPECT_EQ(queues.size(), 16u);
    EXPECT_EQ(contexts.size(), 1u);

    const void* seventeenth = registry.get_command_queue(device);
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_EQ(queues.count(seventeenth), 0u);
    EXPECT_EQ(contexts.count(context_of(seventeenth)), 0u) << "a further context was expected";

    // A returned queue is lent again before the pool grows any further.
    const void* first = *queues.begin();
    EXPECT_TRUE(registry.return_command_queue(first));
    // Returning a queue that is already back is still answered with true; false is kept for
    // pointers the registry does not know.
    EXPECT_TRUE(registry.return_command_queue(first));
    // The returned queue, which belongs to the first context, is chosen although a second context
    // has just been opened.
    EXPECT_EQ(registry.get_command_queue(device), first);
}

TEST(Registry, UnknownQueuesAndDevices) {
    gpu_device_cache registry;
    // Its address is a valid pointer that is neither a queue nor a device, so the registry has to
    // recognise handles by lookup and must not pass this one to OpenCL.
    int not_a_queue = 0;
    EXPECT_FALSE(registry.return_command_queue(&not_a_queue));
    EXPECT_EQ(registry.get_command_queue(&not_a_queue), nullptr);
    EXPECT_EQ(registry.get_command_queue(nullptr), nullptr);
    EXPECT_NE(registry.get_default_command_queue(), nullptr);
}

// 32 threads borrow at once and hold their queues until all have one: every queue is distinct
// and the pool grows by exactly one context.
TEST(Registry, ConcurrentBorrowersGrowThePoolOnce) {
    gpu_device_cache registry;
    const void* device = registry.get_default_device()->clDeviceID;
    constexpr int borrowers = 32;
    std::mutex mutex;
    std::condition_variable all_borrowed;
    std::vector<const void*> lent;

    std::vector<std::thread> threads;
    for (int i = 0; i < borrowers; ++i) {
        threads.emplace_back([&] {
            // Borrowed before the mutex is taken, so the 32 calls really compete inside the
            // registry.
            const void* queue = registry.get_command_queue(device);
            std::unique_lock lock(mutex);
            lent.push_back(queue);
            all_borrowed.notify_all();
            // The last borrower brings the count to 32 and wakes the others. The predicate covers
            // spurious wake-ups and the last thread itself, which finds the condition already
            // true. Because nobody returns a queue before this point, no queue can be lent twice
            // legitimately.
            all_borrowed.wait(lock, [&] { return lent.size() == borrowers; });
            // Unlocked first, so that the returns run concurrently as well.
            lock.unlock();
            registry.return_command_queue(queue);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::set<const void*> distinct(lent.begin(), lent.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(borrowers));
    // A single failed loan would still count as one distinct entry, so null is ruled out
    // separately.
    EXPECT_EQ(distinct.count(nullptr), 0u);
    std::set<cl_context> contexts;
    for (const void* queue : distinct) {
        contexts.insert(context_of(queue));
    }
    // At sixteen queues to a context, 32 loans need exactly two.
    EXPECT_EQ(contexts.size(), 2u);

    // Everything was returned: 32 more fit without a third context.
    for (int i = 0; i < borrowers; ++i) {
        // Adds to the same set as before, so a context opened now would raise its size to three.
        contexts.insert(context_of(registry.get_command_queue(device)));
    }
    EXPECT_EQ(contexts.size(), 2u);
}

TEST(ContextView, ReadsDeviceAndContextOfTheQueue) {
    gpu_device_cache registry;
    const void* queue = registry.get_default_command_queue();
    const morvanta::opencl::Context view(static_cast<cl_command_queue>(const_cast<void*>(queue)));
    EXPECT_EQ(view.device, registry.get_default_device()->clDeviceID);
    EXPECT_NE(view.context, nullptr);
    EXPECT_EQ(view.last_error, CL_SUCCESS);
    try {
        // A null queue makes the constructor throw. Only the start of the message is compared,
        // leaving room for details after it.
        morvanta::opencl::Context broken(nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Unable to get OpenCL the device", 0), 0u)
            << error.what();
    }
}

TEST(Registry, TheProcessEndsAfterTheWorkItsQueuesHold) {
    // A driver cache of its own, so that every kernel build is a fresh one.
    char folder[] = "/tmp/registry-exit-XXXXXX";
    // mkdtemp writes the generated name over the X characters, which is why the path is a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* before = std::getenv("POCL_CACHE_DIR");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::string kept = before ? before : "";
    setenv("POCL_CACHE_DIR", folder, 1);
    // The threadsafe style starts the test binary anew for the child. A plain fork would carry
    // over only the calling thread and lose any threads the OpenCL driver has already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to end with code 0; death by a signal during teardown fails the test. Exit
    // handlers run in reverse order of registration, so the sleep registered after the kernels are
    // queued runs before the handlers and static destructors registered earlier, giving leftover
    // work time to collide with them. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            morvanta::test::queue_unbuilt_kernels(
                gpu_device_cache::instance().get_default_command_queue());
            // A program's exit handlers take their time; the compiler's statics go after them.
            std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
            gpu_device_cache::finish_all_queued_work();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // A variable that was unset is removed again, since an empty value is not the same as none.
    if (before) {
        setenv("POCL_CACHE_DIR", kept.c_str(), 1);
    } else {
        unsetenv("POCL_CACHE_DIR");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
