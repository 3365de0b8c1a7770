// The editor's single point of contact with the GPU devices: the list of usable devices, the
// choice of one (the "device id" setting, else the best-scored device), the lending of its
// command queues (at most 8 at once) and the ahead-of-time build of the GPU program for it.
// Queues are acquired and released on any thread; selectDevice runs on the GUI thread.
#pragma once

#include "core/states/error.h"
#include "gpu/framework/build_progress.h"
#include "gpu/framework/device_manager_backend.h"
#include "gpu/framework/device_manager_build_waiter.h"
#include "gpu/framework/device_manager_host.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace morvanta {

class DeviceManager {
public:
    static constexpr int kMaxLentQueues = 8;
    static constexpr const char* kLogTag = "[Device Man]";

    // Runs after every successful program build, on the build's thread (under the wait shown
    // for it, whose report it tells of its steps; empty when none is shown) with the build's
    // queue: the renderer dispatches its kernels there once, so the driver's per-kernel
    // compilation is not paid by the first render. Returns false when it failed; the build's
    // result stays.
    using WarmUpRun =
        std::function<bool(const void* command_queue, const BuildProgressReport& report)>;
    // Makes the run on the thread that asks for the build (selectDevice's), before the build
    // starts, so that it copies there what belongs to that thread.
    using ProgramWarmUp = std::function<WarmUpRun()>;

    // Lists the devices and, unless "device id" names one of them, chooses one and saves the
    // settings files. `waiter` may be null: the program is then built on the calling thread;
    // `warmUp` may be null: nothing runs after a build.
    DeviceManager(std::shared_ptr<DeviceManagerBackend> backend,
                  std::shared_ptr<DeviceManagerHost> host,
                  std::shared_ptr<DeviceManagerBuildWaiter> waiter = nullptr,
                  ProgramWarmUp warmUp = nullptr);
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Everything the application configures the process-wide manager with; any of it may be
    // empty.
    struct Options {
        // Takes effect at once, also for a manager made before; null keeps the settings in
        // memory and logs into the library log.
        std::shared_ptr<DeviceManagerHost> host;
        // Read when the manager is made.
        std::shared_ptr<DeviceManagerBuildWaiter> waiter;
        // Read at each build.
        ProgramWarmUp warmUp;
    };
    // The application calls this at start-up, and again with no host when the host goes. The
    // manager made before applies the host's memory setting at once. Process-wide because the
    // manager is (instance()): whoever renders first may make it, so the root configures it
    // rather than owning it.
    static void install(Options options);
    // The process-wide manager over the OpenCL registry, made on the first call: the driver's
    // platforms and the chosen device are the process's, not a window's. Until a host is
    // installed it keeps its settings in memory and logs into the library log.
    static DeviceManager& instance();

    const std::vector<DeviceEntry>& listDevices() const;
    // Whether some device's display name equals "device id" (exact bytes).
    bool isSelectedDeviceAvailable() const;
    // Index of the first device named by "device id"; -1 when none.
    int selectedDeviceIndex() const;
    // Display name of the best device by gpuScore; the earlier of equal scores. Needs devices.
    std::string autoSelectDevice() const;
    // "device id" := autoSelectDevice when there are devices (not saved); false when none.
    bool autoSelectAndStore();
    // "device id" := `name` (not saved), then makes sure the program cache holds the GPU
    // program for that device, building it when it does not. The error of a check that found
    // no queue, or of a failed build; the name stays stored either way. A program found in the
    // cache is loaded on a thread of its own meanwhile, while the first image is read.
    Error selectDevice(const std::string& name);
    // Waits for the loading that selectDevice started; the program's end calls it before the
    // driver goes.
    void waitForProgramLoad();

    // Lends a queue of the chosen device; blocks while 8 are lent. Null, after logging why,
    // when there is no device, "device id" names none or the registry has no queue.
    const void* acquireCommandQueue();
    // Gives a lent queue back. A queue that is not on loan (null, unknown, or returned twice)
    // is refused with an error log and frees no lending slot.
    void releaseCommandQueue(const void* command_queue);
    // Hands "prefer shared memory" to the back end: the allocations follow it from then on. The
    // manager does it when made and when a host is installed; whoever changes the setting calls
    // it again. Nothing without devices.
    void applySharedMemorySetting();

    // Queues lent and not yet returned.
    int lentCount() const;

    static int gpuScore(const std::string& name);

private:
    Error checkAndCompileCurrentDeviceCache();
    // Builds and stores the program, then returns the queue, whatever happened.
    Error buildAndRelease(const void* command_queue, const std::string& text, const char* where,
                          const WarmUpRun& warm_up, const BuildProgressReport& report);
    WarmUpRun prepareWarmUp();
    void warmUp(const WarmUpRun& warm_up, const void* command_queue,
                const BuildProgressReport& report);
    int indexOfSelected() const; // needs m_mutex
    template <class... Parts>
    void log(const char* level, const Parts&... parts) const;

    std::shared_ptr<DeviceManagerBackend> m_backend;
    std::shared_ptr<DeviceManagerHost> m_host;
    std::shared_ptr<DeviceManagerBuildWaiter> m_waiter;
    ProgramWarmUp m_warmUp;
    std::vector<DeviceEntry> m_devices;
    mutable std::mutex m_mutex; // the device choice, last index and the lending
    std::condition_variable m_queueReleased;
    std::atomic<int> m_lentCount{0};
    int m_lastIndex = -1;
    std::unordered_map<const void*, int> m_lentQueues; // queue -> times on loan
    std::thread m_programLoad;                         // selectDevice's thread only
};

} // namespace morvanta
