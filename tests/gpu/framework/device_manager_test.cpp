// DeviceManager: scores, the device choice and what it stores, queue lending with its limit of
// 8, and the program check and build, over a scripted back end and over the real device.
#include "gpu/framework/device_manager.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using morvanta::BuildProgress;
using morvanta::BuildProgressReport;
using morvanta::DeviceEntry;
using morvanta::DeviceManager;
using morvanta::Error;
using morvanta::ErrorCode;

// A bound for waits that must end; reaching it is a failure, not a measurement.
constexpr auto kHang = std::chrono::seconds(30);

// Stands in for the application's settings and log. The manager reads and writes the stored device
// name here, and tests then inspect the name, the save count and the log lines. The mutex covers
// just the log lines, since these may arrive from build or load threads. The public fields are
// plain, so change them when no such thread is at work.
class RecordingHost : public morvanta::DeviceManagerHost {
public:
    std::string deviceId() const override { return id; }
    void setDeviceId(const std::string& name) override { id = name; }
    bool preferSharedMemory() const override { return preferShared; }
    // Counts calls instead of writing anything, so a test can tell a choice that was stored from
    // one that was also saved.
    void saveSettings() override { ++saves; }
    // Joins level, tag and message with single spaces, and the expected strings in the tests
    // depend on that form. A message that itself starts with two spaces therefore shows three
    // after the tag, as in "INFO [Device Man]   GPU: ".
    void log(const char* level, const char* tag, const std::string& message) override {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::string(level) + " " + tag + " " + message);
        // Wakes waitFor(), which checks its line again after each notification.
        m_logged.notify_all();
    }

    // Hands out a copy made under the lock, so a caller can search it while other threads go on
    // logging.
    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Compares whole lines, level and tag included; a part of a line does not match. Use
    // countContaining() for parts.
    bool logged(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Counts matching lines, not occurrences: a line that holds the part twice still adds 1.
    int countContaining(const std::string& part) const {
        int count = 0;
        for (const auto& line : lines()) {
            count += line.find(part) != std::string::npos;
        }
        return count;
    }
    // The predicate runs under the lock before any sleep, so a line logged before this call counts
    // too and no wake-up can be missed. Returns false once kHang has passed without the line.
    bool waitFor(const std::string& line) {
        std::unique_lock lock(m_mutex);
        return m_logged.wait_for(lock, kHang, [&] {
            return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
        });
    }

    // Tests set this directly to change the stored device behind the manager's back, without going
    // through selectDevice().
    std::string id;
    bool preferShared = true;
    int saves = 0;

private:
    // Mutable because the const readers lines(), logged() and countContaining() lock it as well.
    mutable std::mutex m_mutex;
    std::condition_variable m_logged;
    std::vector<std::string> m_lines;
};

// What the scripted build does. not_stored returns false without throwing, and throws_other throws
// an int, which a handler for std::exception does not catch.
enum class Build { succeeds, not_stored, throws_std, throws_other };

// Devices by name; each has 16 queues, told apart by address and never dereferenced.
class ScriptedBackend : public morvanta::DeviceManagerBackend {
public:
    // The size comes from m_names because the parameter has been moved from by then. This works
    // because m_names is declared before m_queues, and members are initialised in order of
    // declaration. Two devices give 32 slots: 0 to 15 for the first, 16 to 31 for the second.
    explicit ScriptedBackend(std::vector<std::string> names, bool enumerationThrows = false)
        : m_names(std::move(names))
        , m_enumerationThrows(enumerationThrows)
        , m_queues(m_names.size() * 16) {}

    std::vector<DeviceEntry> devices() override {
        // The manager's constructor meets this exception as well, so a test that asks for it
        // checks that construction survives a failing driver.
        if (m_enumerationThrows) {
            throw std::runtime_error("driver fell over");
        }
        std::vector<DeviceEntry> entries;
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            // Ids start at 100, so an id differs from the position in the list: the second device
            // has index 1 and id 101. get_command_queue() subtracts the same 100.
            entries.push_back({m_names[i], static_cast<std::int64_t>(100 + i)});
        }
        return entries;
    }
    // Lends the lowest free slot of the device. For id 101 the search starts at (101 - 100) * 16 =
    // 16 and ends at 31.
    const void* get_command_queue(std::int64_t device_id) override {
        const std::lock_guard lock(m_mutex);
        // Counted before any outcome is known, so refused requests show up too. Tests use this to
        // prove that the manager did not even ask.
        ++queueRequests;
        if (!hasQueues) {
            return nullptr;
        }
        const std::size_t first = static_cast<std::size_t>(device_id - 100) * 16;
        for (std::size_t i = first; i < first + 16; ++i) {
            // Looking up a slot that was not used before inserts it as false, so the map needs no
            // filling in advance.
            if (!m_inUse[i]) {
                m_inUse[i] = true;
                return &m_queues[i];
            }
        }
        // Reached when all 16 slots of the device are out. That is twice the manager's limit of 8,
        // so the waiting seen in the tests comes from the manager, not from a shortage here.
        return nullptr;
    }
    // The queue must be an address from get_command_queue(), because indexOf() subtracts pointers
    // without checking the range. The thread is noted so that tests can tell where the manager
    // gave the queue back.
    void return_command_queue(const void* queue) override {
        const std::lock_guard lock(m_mutex);
        ++returns;
        m_inUse[indexOf(queue)] = false;
        returnThreads.push_back(std::this_thread::get_id());
    }
    bool has_program_cache(const void* queue, const std::string& text) override {
        const std::lock_guard lock(m_mutex);
        ++cacheChecks;
        EXPECT_FALSE(text.empty());
        // The cached flag speaks for all devices at once, while cachedDevices holds those that a
        // successful build has added. With the flag off, a second selection of the same device
        // finds what the first one built.
        return cached || cachedDevices.contains(deviceOf(queue));
    }
    // Plays the outcome set in the build field. The lock is held throughout, also while report
    // runs, so a report callback must not call back into this object: the mutex is not recursive.
    bool build_program_cache(const void* queue, const std::string&,
                             const morvanta::BuildProgressReport& report) override {
        const std::lock_guard lock(m_mutex);
        ++builds;
        // An empty function converts to false, which is how tests see whether the manager passed a
        // listener at all.
        handedReport = static_cast<bool>(report);
        switch (build) {
        case Build::succeeds:
            // Recorded by device, not by queue: a build on slot 17 marks device 17 / 16 = 1, and a
            // later check on slot 20 finds it.
            cachedDevices.insert(deviceOf(queue));
            if (report) {
                report({1, 2, true});
                report({2, 2, true});
            }
            return true;
        case Build::not_stored:
            return false;
        case Build::throws_std:
            throw std::runtime_error("Unable to build OpenCL program: boom");
        case Build::throws_other:
            throw 42;
        }
        // Every enumerator leaves the switch by return or throw; this return serves a value
        // outside the enumeration.
        return false;
    }
    // Notes the loading thread and checks that the queue is still lent at that moment, so a
    // manager that returned it before loading would fail here. The result is scripted through
    // loads.
    bool load_programs(const void* queue) override {
        const std::lock_guard lock(m_mutex);
        loadThreads.push_back(std::this_thread::get_id());
        EXPECT_TRUE(m_inUse[indexOf(queue)]) << "loading on a queue not on loan";
        return loads;
    }
    void prefer_shared_memory(bool prefer) override {
        const std::lock_guard lock(m_mutex);
        shared.push_back(prefer);
    }

    // Tests read these fields without the lock. A test that sets off work on another thread must
    // wait for it to end first, for example with waitForProgramLoad().
    int queueRequests = 0;
    int returns = 0;
    int cacheChecks = 0;
    int builds = 0;
    bool handedReport = false;
    bool hasQueues = true;
    bool cached = false; // for every device
    std::set<std::size_t> cachedDevices;
    Build build = Build::succeeds;
    std::vector<std::thread::id> returnThreads;
    bool loads = true;
    std::vector<std::thread::id> loadThreads;
    std::vector<bool> shared; // what the manager handed, in order

private:
    // The slots are chars, so the distance in bytes from the start is the slot number itself.
    std::size_t indexOf(const void* queue) const {
        return static_cast<std::size_t>(static_cast<const char*>(queue) - m_queues.data());
    }
    // Whole division maps slots 0 to 15 to device 0 and slots 16 to 31 to device 1.
    std::size_t deviceOf(const void* queue) const { return indexOf(queue) / 16; }

    std::mutex m_mutex;
    std::vector<std::string> m_names;
    bool m_enumerationThrows;
    // Keeps its size after construction, so the addresses lent as queues stay valid and distinct
    // for the life of the object.
    std::vector<char> m_queues;
    // Keyed by slot number; a slot that is absent counts as free.
    std::map<std::size_t, bool> m_inUse;
};

// Runs the build on a thread of its own, as the dialog's background task does.
class ThreadWaiter : public morvanta::DeviceManagerBuildWaiter {
public:
    bool canWait() const override { return able; }
    // Blocks the caller until the build is over, though the work runs on another thread. The
    // manager has to turn exceptions into an Error inside build, since one that escaped the
    // worker's function would end the process.
    Error buildWhileWaiting(std::function<Error(const BuildProgressReport&)> build) override {
        ++waits;
        Error result;
        std::thread worker(
            [&] { result = build([this](BuildProgress progress) { heard.push_back(progress); }); });
        // Joining before the return makes result and heard complete and visible to the calling
        // thread, and keeps the references captured by the worker valid while it runs.
        worker.join();
        return result;
    }

    // Read through canWait(); a test sets it to false to send the build down the inline path.
    bool able = true;
    int waits = 0;
    std::vector<BuildProgress> heard;
};

// These three score 9080, 12800 and 730 in the table below, so the AMD device wins any automatic
// choice it takes part in.
const std::string kNvidia = "NVIDIA Corporation: NVIDIA GeForce RTX 3080";
const std::string kAmd = "Advanced Micro Devices, Inc.: AMD Radeon RX 6800 XT";
const std::string kIntel = "Intel(R) Corporation: Intel(R) UHD Graphics 630";

// Pins scores for whole display names, vendor part included. Matching depends on case: the
// lower-case form of the NVIDIA name drops from 9080 to 1, the same score as an empty name.
// Automatic choice ranks devices by these numbers, so a changed row can change which device a new
// user gets.
TEST(DeviceScore, ScoresOfDisplayNames) {
    const struct {
        const char* name;
        int score;
    } rows[] = {
        {"NVIDIA Corporation: NVIDIA GeForce RTX 3080", 9080},
        {"NVIDIA Corporation: Quadro RTX 5000", 12000},
        {"NVIDIA Corporation: NVIDIA RTX A4000", 11000},
        {"NVIDIA Corporation: Quadro P2000", 9000},
        {"NVIDIA Corporation: NVIDIA GeForce GTX 1080 Ti", 6080},
        {"NVIDIA Corporation: NVIDIA GeForce MX250", 4250},
        {"NVIDIA Corporation: NVIDIA TITAN RTX", 6000},
        {"NVIDIA Corporation: NVIDIA Titan V", 9000},
        {"Advanced Micro Devices, Inc.: AMD Radeon RX 6800 XT", 12800},
        {"Advanced Micro Devices, Inc.: AMD Radeon Pro W6800", 11800},
        {"Advanced Micro Devices, Inc.: AMD FirePro W9100", 13100},
        {"Advanced Micro Devices, Inc.: AMD Radeon(TM) Graphics", 3000},
        {"Advanced Micro Devices, Inc.: gfx1030", 1},
        {"Intel(R) Corporation: Intel(R) UHD Graphics 630", 730},
        {"Intel(R) Corporation: Intel(R) Iris(R) Xe Graphics", 100},
        {"Intel(R) Corporation: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 100},
        {"Intel(R) Corporation: Iris Xe Max Graphics", 2000},
        {"Apple: Apple M1 Max", 10130},
        {"Apple: Apple M2 Ultra", 10240},
        {"Apple: Apple M4 Pro", 10420},
        {"Apple: Apple GPU", 10000},
        {"nvidia corporation: nvidia geforce rtx 3080", 1},
        {"", 1},
        // A digit run too long for an int saturates instead of overflowing.
        {"NVIDIA Corporation: GTX 99999999999999999999", 5000 + 999999},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DeviceManager::gpuScore(row.name), row.score) << row.name;
    }
}

// Keeps shared ownership of the three collaborators next to the manager, so a test can rescript
// them and read their records after construction. Members are destroyed in reverse order, so the
// manager goes before the objects it uses.
struct Built {
    std::shared_ptr<ScriptedBackend> backend;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<ThreadWaiter> waiter;
    std::unique_ptr<DeviceManager> manager;
};

// Makes a manager over scripted parts. Constructing it already lists the devices, may choose and
// save one, and logs, so tests that count lines or saves must allow for that. Pass a listed device
// as storedId to start without an automatic choice.
Built build(std::vector<std::string> names, std::string storedId = {},
            bool enumerationThrows = false, DeviceManager::ProgramWarmUp warmUp = nullptr) {
    Built built;
    built.backend = std::make_shared<ScriptedBackend>(std::move(names), enumerationThrows);
    built.host = std::make_shared<RecordingHost>();
    // Set before the manager exists, because its constructor decides from the stored name whether
    // a choice is needed.
    built.host->id = std::move(storedId);
    built.waiter = std::make_shared<ThreadWaiter>();
    built.manager =
        std::make_unique<DeviceManager>(built.backend, built.host, built.waiter, std::move(warmUp));
    return built;
}

// Covers what the constructor leaves in the host. A stored name that is listed is kept without a
// save, even if another device scores higher. Otherwise the best device is stored and saved once.
// With no devices, or a failed listing, the stored name stays as it was and nothing is saved.
TEST(DeviceChoice, ConstructionStoresAndSavesOnlyANewChoice) {
    const struct {
        const char* what;
        std::vector<std::string> devices;
        std::string stored;
        bool enumerationThrows;
        std::string chosen;
        int saves;
        int scoreLines;
        const char* error;
    } rows[] = {
        {"one device, nothing stored", {kIntel}, "", false, kIntel, 1, 0, nullptr},
        {"best score wins", {kIntel, kAmd, kNvidia}, "", false, kAmd, 1, 3, nullptr},
        {"equal scores: the first", {kNvidia, kNvidia + " "}, "", false, kNvidia, 1, 2, nullptr},
        {"stored device is listed", {kIntel, kAmd}, kIntel, false, kIntel, 0, 0, nullptr},
        {"stored name in other case is absent",
         {kIntel, kAmd},
         "intel(r) corporation: intel(r) uhd graphics 630",
         false,
         kAmd,
         1,
         2,
         nullptr},
        {"stored device gone", {kNvidia}, kAmd, false, kNvidia, 1, 0, nullptr},
        {"no devices",
         {},
         kAmd,
         false,
         kAmd,
         0,
         0,
         "*ERROR* [Device Man] No GPU devices available"},
        {"enumeration throws",
         {kIntel},
         "",
         true,
         "",
         0,
         0,
         "*ERROR* [Device Man] Could not list GPU devices: driver fell over"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Built built = build(row.devices, row.stored, row.enumerationThrows);
        EXPECT_EQ(built.host->id, row.chosen);
        EXPECT_EQ(built.host->saves, row.saves);
        // The two leading spaces pick out the lines with single scores; the closing "Auto selected
        // GPU: " line has just one space there. A sole device is taken without such lines, so
        // those rows expect 0.
        EXPECT_EQ(built.host->countContaining("  GPU: "), row.scoreLines);
        // Rows without an error text make no check on errors.
        if (row.error) {
            EXPECT_TRUE(built.host->logged(row.error));
        }
    }
}

// Whoever asks first gets a working manager; the host installed later takes over its settings.
TEST(DeviceChoice, TheProcessWideManagerWorksBeforeAndAfterAHostIsInstalled) {
    // The reference stays in use across both installs below, which shows that installing changes
    // the existing manager instead of making another.
    DeviceManager& manager = DeviceManager::instance();
    ASSERT_FALSE(manager.listDevices().empty()) << "the device ./test.sh installs";
    EXPECT_TRUE(manager.isSelectedDeviceAvailable());
    const std::string chosen = manager.listDevices()[manager.selectedDeviceIndex()].name;

    auto host = std::make_shared<RecordingHost>();
    host->preferShared = false;
    DeviceManager::install({host, nullptr, nullptr});
    // The new host starts with an empty name, so nothing is selected until autoSelectAndStore()
    // fills it in. The same hardware then leads to the same choice as before.
    EXPECT_FALSE(manager.isSelectedDeviceAvailable());
    EXPECT_TRUE(manager.autoSelectAndStore());
    EXPECT_EQ(host->id, chosen);
    // Each install hands its host's memory setting to the manager made before.
    const auto shared = [&] {
        const void* queue = manager.acquireCommandQueue();
        const bool prefers = morvanta::gpu_device_cache::prefers_shared_memory(queue);
        manager.releaseCommandQueue(queue);
        return prefers;
    };
    EXPECT_FALSE(shared());
    // Takes the test's host out again and goes back to the default one, under which shared memory
    // is preferred.
    DeviceManager::install({});
    EXPECT_TRUE(shared());
}

// Starts with a listed device stored, so construction logs nothing and the comparison covers the
// automatic choice alone. The lines are compared whole and in order; an extra one, such as the
// "Listing device" lines of listDevices(), would fail the test.
TEST(DeviceChoice, AutoSelectionLogsEveryScore) {
    const Built built = build({kIntel, kAmd}, kIntel);
    EXPECT_EQ(built.manager->autoSelectDevice(), kAmd);
    EXPECT_EQ(built.host->lines(),
              (std::vector<std::string>{
                  "INFO [Device Man] Auto selecting GPU from 2 devices",
                  "INFO [Device Man]   GPU: " + kIntel + " score: 730",
                  "INFO [Device Man]   GPU: " + kAmd + " score: 12800",
                  "INFO [Device Man] Auto selected GPU: " + kAmd + " score: 12800",
              }));
}

// Neither autoSelectAndStore() nor selectDevice() saves the settings, unlike the choice made at
// construction. A caller that wants the selection to last must save it itself.
TEST(DeviceChoice, SelectionIsStoredButNotSaved) {
    const Built built = build({kIntel, kAmd}, kIntel);
    EXPECT_TRUE(built.manager->isSelectedDeviceAvailable());
    EXPECT_EQ(built.manager->selectedDeviceIndex(), 0);

    EXPECT_TRUE(built.manager->autoSelectAndStore());
    EXPECT_EQ(built.host->id, kAmd);
    EXPECT_EQ(built.manager->selectedDeviceIndex(), 1);

    // With a program reported as cached, the selection below succeeds without a build.
    built.backend->cached = true;
    EXPECT_EQ(built.manager->selectDevice(kIntel).code.value(), 0);
    EXPECT_EQ(built.host->id, kIntel);
    EXPECT_EQ(built.host->saves, 0);

    // The settings dialog's placeholder is stored like any name and selects nothing.
    const Error none = built.manager->selectDevice("No Device selected");
    EXPECT_EQ(none.code, ErrorCode::not_found);
    EXPECT_EQ(built.host->id, "No Device selected");
    EXPECT_FALSE(built.manager->isSelectedDeviceAvailable());
    // An unknown name gives -1, so check the index before using it to address the device list.
    EXPECT_EQ(built.manager->selectedDeviceIndex(), -1);
    EXPECT_TRUE(built.host->logged(
        "*ERROR* [Device Man] Could not select a device from settings No Device selected"));

    // Without devices there is nothing to choose: the call reports false and leaves the stored
    // name empty.
    const Built empty = build({});
    EXPECT_FALSE(empty.manager->autoSelectAndStore());
    EXPECT_EQ(empty.host->id, "");
}

TEST(DeviceChoice, ListingLogsEachDevice) {
    const Built built = build({kIntel, kAmd}, kIntel);
    // Order and ids come straight from the back end: the first device has id 100, the second 101.
    EXPECT_EQ(built.manager->listDevices(), (std::vector<DeviceEntry>{{kIntel, 100}, {kAmd, 101}}));
    EXPECT_TRUE(built.host->logged("DEBUG [Device Man] Listing device " + kIntel));
    EXPECT_TRUE(built.host->logged("DEBUG [Device Man] Listing device " + kAmd));
}

// Three ways to fail: no devices, a stored name that matches none, and a device that yields no
// queue. In each case the caller gets null.
TEST(QueueLending, FailedAcquiresLogAndKeepNoSlot) {
    {
        const Built built = build({});
        EXPECT_EQ(built.manager->acquireCommandQueue(), nullptr);
        EXPECT_TRUE(built.host->logged("*ERROR* [Device Man] Could not find GPU devices"));
    }
    {
        const Built built = build({kIntel}, kIntel);
        // Changed after construction, since the constructor would have replaced an unlisted name.
        // "Intel" is just the start of the listed name, so this also shows that names must match
        // in full.
        built.host->id = "Intel";
        EXPECT_EQ(built.manager->acquireCommandQueue(), nullptr);
        EXPECT_TRUE(built.host->logged(
            "*ERROR* [Device Man] Could not select a device from settings Intel"));
        // The name is resolved first, so the back end is not asked for a queue of a device that
        // was not found.
        EXPECT_EQ(built.backend->queueRequests, 0);
    }
    {
        const Built built = build({kIntel}, kIntel);
        built.backend->hasQueues = false;
        const auto before = built.host->lines().size();
        // One more round than the limit. If a failed acquire kept its slot, the ninth round would
        // find all 8 taken and wait for a release that does not come.
        for (int i = 0; i < DeviceManager::kMaxLentQueues + 1; ++i) {
            EXPECT_EQ(built.manager->acquireCommandQueue(), nullptr);
        }
        EXPECT_EQ(built.manager->lentCount(), 0);
        // Only the first acquire's "Using device" line.
        EXPECT_EQ(built.host->lines().size(), before + 1);
    }
}

TEST(QueueLending, TheFirstAcquireOfADeviceNamesIt) {
    const Built built = build({kIntel, kAmd}, kIntel);
    const void* first = built.manager->acquireCommandQueue();
    const void* second = built.manager->acquireCommandQueue();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // Two acquires, one line: the device is named when it differs from the one used last.
    EXPECT_EQ(built.host->countContaining("Using device"), 1);
    EXPECT_TRUE(built.host->logged("INFO [Device Man] Using device 0 " + kIntel));

    // The manager looks at the host's name on each acquire, so this change takes effect without a
    // call to selectDevice(). Queues of the first device stay on loan meanwhile and can still be
    // released.
    built.host->id = kAmd;
    const void* third = built.manager->acquireCommandQueue();
    EXPECT_TRUE(built.host->logged("INFO [Device Man] Using device 1 " + kAmd));
    for (const void* queue : {first, second, third}) {
        built.manager->releaseCommandQueue(queue);
    }
    EXPECT_EQ(built.manager->lentCount(), 0);
    EXPECT_EQ(built.backend->returns, 3);
}

// Fills all 8 slots, then shows that a further acquire blocks until one is released instead of
// returning null.
TEST(QueueLending, TheNinthAcquireWaitsForARelease) {
    const Built built = build({kIntel}, kIntel);
    std::vector<const void*> lent;
    for (int i = 0; i < DeviceManager::kMaxLentQueues; ++i) {
        lent.push_back(built.manager->acquireCommandQueue());
        ASSERT_NE(lent.back(), nullptr);
    }
    // Runs on its own thread because this one must stay free to make the release.
    auto ninth =
        std::async(std::launch::async, [&] { return built.manager->acquireCommandQueue(); });

    // The line is the sign that the ninth acquire has found no free slot; without it the checks
    // below could run before that thread had started.
    ASSERT_TRUE(built.host->waitFor("DEBUG [Device Man] Waiting for a command queue: 8 lent"));
    // Still 8 requests: the manager waits for a slot of its own before it turns to the back end.
    EXPECT_EQ(built.backend->queueRequests, DeviceManager::kMaxLentQueues);
    EXPECT_EQ(built.manager->lentCount(), DeviceManager::kMaxLentQueues);

    built.manager->releaseCommandQueue(lent[3]);
    // Bounded, so a lost wake-up shows as a failed assertion before get() could block.
    ASSERT_EQ(ninth.wait_for(kHang), std::future_status::ready);
    const void* got = ninth.get();
    EXPECT_NE(got, nullptr);
    // The slot moved from one borrower to the other, so the count is 8 again, while the requests
    // have risen to 9.
    EXPECT_EQ(built.manager->lentCount(), DeviceManager::kMaxLentQueues);
    EXPECT_EQ(built.backend->queueRequests, DeviceManager::kMaxLentQueues + 1);
}

// The manager has to know its loans by address and check before it acts. Passing a foreign pointer
// on would also break the scripted back end, which computes a slot from whatever it gets.
TEST(QueueLending, OnlyQueuesOnLoanAreTakenBack) {
    const Built built = build({kIntel}, kIntel);
    const void* first = built.manager->acquireCommandQueue();
    const void* second = built.manager->acquireCommandQueue();
    built.manager->releaseCommandQueue(first);
    // Twice, never lent, null: none of them frees a slot or reaches the registry.
    const char stranger = 0;
    for (const void* queue :
         {first, static_cast<const void*>(&stranger), static_cast<const void*>(nullptr)}) {
        built.manager->releaseCommandQueue(queue);
    }
    EXPECT_EQ(built.manager->lentCount(), 1);
    // Just the first, valid release reached the back end; the three bad ones left an error line
    // apiece.
    EXPECT_EQ(built.backend->returns, 1);
    EXPECT_EQ(built.host->countContaining("*ERROR* [Device Man] Release of a command queue that "
                                          "is not lent:"),
              3);
    built.manager->releaseCommandQueue(second);
    EXPECT_EQ(built.manager->lentCount(), 0);
}

// Handed when the manager is made, before any queue is lent, and again on each apply; a manager
// without devices hands nothing.
TEST(QueueLending, TheSharedMemorySettingIsHandedToTheBackEnd) {
    const Built built = build({kIntel}, kIntel);
    EXPECT_EQ(built.backend->shared, std::vector<bool>{true});
    EXPECT_EQ(built.backend->queueRequests, 0);
    for (const bool prefer : {false, true}) {
        // The setting is read from the host at the time of the apply, so changing the host alone
        // has no effect on the back end.
        built.host->preferShared = prefer;
        built.manager->applySharedMemorySetting();
        EXPECT_EQ(built.backend->shared.back(), prefer);
    }
    // One hand-over from construction and two from the loop.
    EXPECT_EQ(built.backend->shared.size(), 3u);

    const Built none = build({});
    none.manager->applySharedMemorySetting();
    EXPECT_TRUE(none.backend->shared.empty());
}

// Selects a device that is not the stored one and checks the whole path: look-up, then a load if
// cached or a build if not, then the return of the queue. A failed background build logs two error
// lines, a failed inline build one. A program that was built but not stored has its own error
// code, file_access_failed, apart from failed for exceptions.
TEST(CompileFlow, BuildsOnlyWhatIsMissingAndAlwaysReturnsTheQueue) {
    const struct {
        const char* what;
        bool cached;
        bool canWait;
        Build build;
        ErrorCode code;
        std::vector<std::string> errors;
        // Defaults to true, so just the row about a failed load needs to name it.
        bool loads = true;
    } rows[] = {
        {"cached", true, true, Build::succeeds, ErrorCode::ok, {}},
        {"cached, not loaded", true, true, Build::succeeds, ErrorCode::ok, {}, false},
        {"built behind the wait", false, true, Build::succeeds, ErrorCode::ok, {}},
        {"built inline", false, false, Build::succeeds, ErrorCode::ok, {}},
        {"build throws",
         false,
         true,
         Build::throws_std,
         ErrorCode::failed,
         {"*ERROR* [Device Man] GPU cache compile failed (background): Unable to build OpenCL "
          "program: boom",
          "*ERROR* [Device Man] GPU cache compile finished with error"}},
        {"build throws something else",
         false,
         true,
         Build::throws_other,
         ErrorCode::failed,
         {"*ERROR* [Device Man] GPU cache compile failed (background): unknown error",
          "*ERROR* [Device Man] GPU cache compile finished with error"}},
        {"inline build throws",
         false,
         false,
         Build::throws_std,
         ErrorCode::failed,
         {"*ERROR* [Device Man] GPU cache compile failed (inline): Unable to build OpenCL "
          "program: boom"}},
        {"built but not stored",
         false,
         true,
         Build::not_stored,
         ErrorCode::file_access_failed,
         {"*ERROR* [Device Man] GPU cache compile failed (background): The GPU program was "
          "built but could not be stored in the cache",
          "*ERROR* [Device Man] GPU cache compile finished with error"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Built built = build({kIntel, kAmd}, kIntel);
        built.backend->cached = row.cached;
        built.backend->build = row.build;
        built.waiter->able = row.canWait;
        built.backend->loads = row.loads;

        const Error error = built.manager->selectDevice(kAmd);
        // A cached program is loaded on another thread that may still run when selectDevice()
        // returns; the counters and thread ids below are settled after this wait.
        built.manager->waitForProgramLoad();
        EXPECT_EQ(error.code, row.code) << error.message();
        if (row.build == Build::throws_std) {
            EXPECT_NE(error.message().find("boom"), std::string::npos);
        }
        EXPECT_EQ(built.backend->builds, row.cached ? 0 : 1);
        // The waiter is used when there is something to build and it can wait; a cached program
        // does not open it.
        EXPECT_EQ(built.waiter->waits, !row.cached && row.canWait ? 1 : 0);
        EXPECT_EQ(built.manager->lentCount(), 0);
        // Fatal on purpose, as front() below needs an element.
        ASSERT_EQ(built.backend->returns, 1);
        // Behind the wait the build returns the queue from its own thread, and a cached program
        // is loaded on a thread of its own that then returns it.
        EXPECT_EQ(built.backend->returnThreads.front() == std::this_thread::get_id(),
                  !row.cached && !row.canWait);
        ASSERT_EQ(built.backend->loadThreads.size(), row.cached ? 1U : 0U);
        if (row.cached) {
            EXPECT_NE(built.backend->loadThreads.front(), std::this_thread::get_id());
        }
        // A failed load gives a warning while the selection still succeeds: the "cached, not
        // loaded" row expects code ok.
        EXPECT_EQ(built.host->logged("WARNING [Device Man] The GPU program was not loaded ahead of "
                                     "the first render"),
                  !row.loads);
        // The exact count catches error lines that a row does not list.
        EXPECT_EQ(built.host->countContaining("*ERROR*"), static_cast<int>(row.errors.size()));
        for (const auto& line : row.errors) {
            EXPECT_TRUE(built.host->logged(line)) << line;
        }
    }
}

// Prepared on the selecting thread before the build, run on the build's thread after it.
TEST(CompileFlow, TheWarmUpFollowsOnlyASuccessfulBuildOnItsThreadWithItsQueue) {
    // The value unprepared makes the factory itself throw, so there is no function to run
    // afterwards.
    enum class WarmUp { succeeds, fails, throws, unprepared };
    const struct {
        const char* what;
        bool cached;
        Build build;
        WarmUp warmUp;
        int runs;
        const char* warning;
    } rows[] = {
        {"built", false, Build::succeeds, WarmUp::succeeds, 1, nullptr},
        {"cached", true, Build::succeeds, WarmUp::succeeds, 0, nullptr},
        {"build failed", false, Build::throws_std, WarmUp::succeeds, 0, nullptr},
        {"not stored", false, Build::not_stored, WarmUp::succeeds, 0, nullptr},
        {"warm-up fails", false, Build::succeeds, WarmUp::fails, 1,
         "WARNING [Device Man] GPU kernel warm-up failed"},
        {"warm-up throws", false, Build::succeeds, WarmUp::throws, 1,
         "WARNING [Device Man] GPU kernel warm-up failed: no kernel"},
        {"preparing throws", false, Build::succeeds, WarmUp::unprepared, 0,
         "WARNING [Device Man] GPU kernel warm-up failed: no state"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Declared before it is filled because the warm-up below refers to it. That holds as long
        // as the manager does not call the factory while it is being constructed.
        Built built;
        int prepared = 0;
        std::thread::id preparedOn;
        // Starts at -1, so a factory that was not called cannot pass for one called before the
        // first build.
        int buildsBefore = -1;
        int runs = 0;
        const void* warmedQueue = nullptr;
        std::thread::id warmedOn;
        int lentDuring = 0;
        built = build({kIntel, kAmd}, kIntel, false, [&]() -> DeviceManager::WarmUpRun {
            ++prepared;
            preparedOn = std::this_thread::get_id();
            buildsBefore = built.backend->builds;
            if (row.warmUp == WarmUp::unprepared) {
                throw std::runtime_error("no state");
            }
            // Outlives the factory call that returns it, so it may refer to variables of the test
            // but not to locals of the factory.
            return [&](const void* queue, const morvanta::BuildProgressReport&) {
                ++runs;
                warmedQueue = queue;
                warmedOn = std::this_thread::get_id();
                lentDuring = built.manager->lentCount();
                if (row.warmUp == WarmUp::throws) {
                    throw std::runtime_error("no kernel");
                }
                return row.warmUp == WarmUp::succeeds;
            };
        });
        built.backend->cached = row.cached;
        built.backend->build = row.build;
        const Error error = built.manager->selectDevice(kAmd);
        built.manager->waitForProgramLoad();

        // Depends on the build alone: rows whose warm-up fails or throws still expect ok.
        EXPECT_EQ(error.code == ErrorCode::ok, row.build == Build::succeeds) << error.message();
        // Whenever a build is to come, before it and on the thread that asked for it.
        EXPECT_EQ(prepared, row.cached ? 0 : 1);
        if (prepared == 1) {
            EXPECT_EQ(preparedOn, std::this_thread::get_id());
            EXPECT_EQ(buildsBefore, 0);
        }
        ASSERT_EQ(runs, row.runs);
        EXPECT_EQ(built.manager->lentCount(), 0);
        if (runs == 1) {
            // Behind the compile wait, before the build's queue goes back.
            EXPECT_NE(warmedOn, std::this_thread::get_id());
            EXPECT_NE(warmedQueue, nullptr);
            // Exactly one loan: the warm-up works on the build's queue and does not take a second
            // one.
            EXPECT_EQ(lentDuring, 1);
        }
        EXPECT_EQ(built.host->countContaining("WARNING"), row.warning ? 1 : 0);
        if (row.warning) {
            EXPECT_TRUE(built.host->logged(row.warning));
        }
    }
}

// The wait hears the build's parts, then the warm-up's steps; a build with nobody waiting is
// handed no report.
TEST(CompileFlow, TheWaitHearsTheBuildThenTheWarmUp) {
    for (const bool canWait : {true, false}) {
        SCOPED_TRACE(canWait);
        // Outside the factory, so its value can be read after the manager has finished with the
        // warm-up.
        bool warmUpHanded = false;
        Built built = build({kIntel}, kIntel, false, [&]() -> DeviceManager::WarmUpRun {
            return [&](const void*, const BuildProgressReport& report) {
                warmUpHanded = static_cast<bool>(report);
                if (report) {
                    // Steps marked false in the third field, where the scripted build sends true,
                    // so the two sources can be told apart in what the waiter heard.
                    report({0, 3, false});
                    report({3, 3, false});
                }
                return true;
            };
        });
        built.waiter->able = canWait;
        EXPECT_EQ(built.manager->selectDevice(kIntel).code.value(), 0);
        EXPECT_EQ(built.backend->handedReport, canWait);
        EXPECT_EQ(warmUpHanded, canWait);
        // The order matters: both parts of the build, then both steps of the warm-up. The short
        // form {0, 3} leaves the third field at its default, which has to equal the false sent
        // above.
        const std::vector<BuildProgress> heard =
            canWait ? std::vector<BuildProgress>{{1, 2, true}, {2, 2, true}, {0, 3}, {3, 3}}
                    : std::vector<BuildProgress>{};
        EXPECT_EQ(built.waiter->heard, heard);
    }
}

TEST(CompileFlow, EachDeviceIsBuiltOnce) {
    const Built built = build({kIntel, kAmd}, kIntel);
    // The numbers are running totals. Intel builds once (1), is found the second time (1), AMD
    // adds its own build (2), and going back to Intel adds none (2).
    for (const auto& [name, waits] : {std::pair{kIntel, 1}, {kIntel, 1}, {kAmd, 2}, {kIntel, 2}}) {
        EXPECT_EQ(built.manager->selectDevice(name).code.value(), 0);
        EXPECT_EQ(built.waiter->waits, waits) << name;
    }
    EXPECT_EQ(built.backend->builds, 2);
}

// The selection fails before the cache is consulted. Of the two expected lines the first comes
// from construction and the second from selectDevice().
TEST(CompileFlow, WithoutAQueueNothingIsLookedUp) {
    const Built built = build({});
    const Error error = built.manager->selectDevice(kIntel);
    EXPECT_EQ(error.code, ErrorCode::not_found);
    EXPECT_EQ(built.backend->cacheChecks, 0);
    EXPECT_EQ(built.host->lines(),
              (std::vector<std::string>{"*ERROR* [Device Man] No GPU devices available",
                                        "*ERROR* [Device Man] Could not find GPU devices"}));
}

// The OpenCL back end on the real device, in a temporary data root.
class CountingBackend : public morvanta::DeviceManagerBackend {
public:
    // Forwards to the OpenCL back end and counts builds on the way. prefer_shared_memory() is not
    // overridden, so that setting ends in the base class; the test of it uses the OpenCL back end
    // directly.
    std::vector<DeviceEntry> devices() override { return m_real->devices(); }
    const void* get_command_queue(std::int64_t id) override {
        return m_real->get_command_queue(id);
    }
    void return_command_queue(const void* queue) override { m_real->return_command_queue(queue); }
    bool has_program_cache(const void* queue, const std::string& text) override {
        return m_real->has_program_cache(queue, text);
    }
    bool build_program_cache(const void* queue, const std::string& text,
                             const morvanta::BuildProgressReport& report) override {
        // Counted before the call, so a build that throws is included.
        ++builds;
        return m_real->build_program_cache(queue, text, report);
    }
    bool load_programs(const void* queue) override { return m_real->load_programs(queue); }

    int builds = 0;

private:
    std::shared_ptr<morvanta::DeviceManagerBackend> m_real =
        morvanta::makeOpenCLDeviceManagerBackend();
};

TEST(RealDevice, ChoosesBuildsOnceAndLendsItsQueues) {
    // The random suffix keeps runs apart. A new folder also means an empty cache, without which
    // the build count expected below would not hold.
    const fs::path root =
        fs::temp_directory_path() / ("morvanta-devices-" + std::to_string(std::random_device{}()));
    // Must come before initDataPaths() and before the manager exists, so that programs are stored
    // under the temporary root.
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();

    auto backend = std::make_shared<CountingBackend>();
    auto host = std::make_shared<RecordingHost>();
    DeviceManager manager(backend, host);
    ASSERT_FALSE(manager.listDevices().empty()) << "no OpenCL device";
    const int chosen = manager.selectedDeviceIndex();
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(host->id, manager.listDevices()[chosen].name);
    // Real names have the "vendor: device" form that the scoring table takes for granted.
    EXPECT_NE(host->id.find(": "), std::string::npos);
    EXPECT_EQ(host->saves, 1);

    // The first selection builds and stores the program, the second finds it and loads it on
    // another thread, hence one build in total.
    EXPECT_EQ(manager.selectDevice(host->id).code.value(), 0);
    EXPECT_EQ(manager.selectDevice(host->id).code.value(), 0);
    // Needed before the warning count, because a failed load would be logged from that thread.
    manager.waitForProgramLoad();
    EXPECT_EQ(backend->builds, 1);
    EXPECT_EQ(host->countContaining("WARNING"), 0);
    EXPECT_FALSE(fs::is_empty(morvanta::platform::gpuCacheDirPath()));

    std::vector<const void*> lent;
    // Takes the full limit from a real device, since the scripted one cannot show that a driver
    // grants 8 queues at once. One more acquire here would block.
    for (int i = 0; i < DeviceManager::kMaxLentQueues; ++i) {
        lent.push_back(manager.acquireCommandQueue());
        ASSERT_NE(lent.back(), nullptr);
    }
    EXPECT_EQ(manager.lentCount(), DeviceManager::kMaxLentQueues);
    for (const void* queue : lent) {
        manager.releaseCommandQueue(queue);
    }
    EXPECT_EQ(manager.lentCount(), 0);
    EXPECT_EQ(host->countContaining("*ERROR*"), 0);
    // Comes after the last release and the wait for the load, when the test has no more use for
    // the cache folder.
    fs::remove_all(root);
}

// The OpenCL back end hands the setting to the context of the queues it lends.
TEST(RealDevice, TheSharedMemorySettingReachesTheLentQueuesContext) {
    auto host = std::make_shared<RecordingHost>();
    DeviceManager manager(morvanta::makeOpenCLDeviceManagerBackend(), host);
    // Taken before the setting changes and kept through the loop, so the test shows that a change
    // also reaches the context of a queue already on loan.
    const void* queue = manager.acquireCommandQueue();
    ASSERT_NE(queue, nullptr);
    // The host's setting, handed when the manager was made.
    EXPECT_TRUE(morvanta::gpu_device_cache::prefers_shared_memory(queue));
    // Ends as it was made.
    for (const bool prefer : {false, true}) {
        host->preferShared = prefer;
        manager.applySharedMemorySetting();
        EXPECT_EQ(morvanta::gpu_device_cache::prefers_shared_memory(queue), prefer);
    }
    manager.releaseCommandQueue(queue);
}

} // namespace
