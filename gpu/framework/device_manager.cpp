/*
 * Lists the GPU devices, keeps one selected by name, lends its command queues and gets the GPU
 * program built or loaded for it. The back end does the device work and the host stores settings
 * and takes log lines; for the process-wide manager that host forwards to whatever install() last
 * set. m_mutex guards the selection and the lending records, and is released around the back end
 * calls that fetch or return a queue. Each acquired queue must be released once, or its slot of
 * kMaxLentQueues stays taken; the build paths release theirs themselves.
 */
#include "gpu/framework/device_manager.h"

#include "core/states/log_sink.h"
#include "gpu/framework/shaders/embedded_program.h"

#include <cctype>
#include <cstddef>
#include <sstream>
#include <stdexcept>

namespace morvanta {
namespace {

// Model numbers are short; a longer digit run saturates so that scores cannot overflow.
constexpr int kMaxModelNumber = 999999;

// What install() last set, under a mutex of its own and not the manager's, so it can be set before
// a manager exists.
struct Installed {
    std::mutex mutex;
    DeviceManager::Options options;
};

Installed& installed() {
    static Installed hooks;
    return hooks;
}

// The process-wide manager once made; null until then.
std::atomic<DeviceManager*> g_made{nullptr};

// The process-wide manager's host: the installed one, else settings kept in memory and lines
// sent to the library log, so that the manager works whenever it is first asked for.
class ForwardingHost final : public DeviceManagerHost {
public:
    // Each call looks the host up again, so one installed later takes over at once; a name kept in
    // memory until then is not carried over to it.
    std::string deviceId() const override {
        if (auto host = target()) {
            return host->deviceId();
        }
        const std::lock_guard lock(m_mutex);
        return m_deviceId;
    }
    void setDeviceId(const std::string& name) override {
        if (auto host = target()) {
            host->setDeviceId(name);
            return;
        }
        const std::lock_guard lock(m_mutex);
        m_deviceId = name;
    }
    bool preferSharedMemory() const override {
        auto host = target();
        return host ? host->preferSharedMemory() : true;
    }
    void saveSettings() override {
        if (auto host = target()) {
            host->saveSettings();
        }
    }
    void log(const char* level, const char* tag, const std::string& message) override {
        if (auto host = target()) {
            host->log(level, tag, message);
            return;
        }
        const std::string_view name(level);
        log_line(name == "*ERROR*" ? LogLevel::error
                 : name == "DEBUG" ? LogLevel::debug
                                   : LogLevel::info,
                 tag, message);
    }

private:
    // Returns a shared pointer copied under the lock, so the host is called without the lock and
    // stays alive if install() replaces it meanwhile.
    static std::shared_ptr<DeviceManagerHost> target() {
        Installed& hooks = installed();
        const std::lock_guard lock(hooks.mutex);
        return hooks.options.host;
    }

    mutable std::mutex m_mutex;
    std::string m_deviceId;
};

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The number that follows the first occurrence of `keyword`, skipping anything that is not a
// digit first: "RTX" gives 4000 in "RTX A4000". 0 without the keyword or without digits.
int modelNumberAfter(const std::string& name, const char* keyword) {
    const std::size_t found = name.find(keyword);
    if (found == std::string::npos) {
        return 0;
    }
    std::size_t at = found + std::char_traits<char>::length(keyword);
    while (at < name.size() && !std::isdigit(static_cast<unsigned char>(name[at]))) {
        ++at;
    }
    int number = 0;
    for (; at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])); ++at) {
        // Capping at each step keeps the product small: at most 999999 * 10 + 9, well within a
        // 32-bit int.
        number = std::min(kMaxModelNumber, number * 10 + (name[at] - '0'));
    }
    return number;
}

// The four named generations lie 100 apart and suffixes add at most 40, so a higher one outranks a
// lower one whatever its suffix: M2 Max gives 10230, M3 gives 10300.
int appleScore(const std::string& name) {
    int base = 10000;
    if (contains(name, "M4")) {
        base = 10400;
    } else if (contains(name, "M3")) {
        base = 10300;
    } else if (contains(name, "M2")) {
        base = 10200;
    } else if (contains(name, "M1")) {
        base = 10100;
    }
    int suffix = 0;
    if (contains(name, "Ultra")) {
        suffix = 40;
    } else if (contains(name, "Max")) {
        suffix = 30;
    } else if (contains(name, "Pro")) {
        suffix = 20;
    }
    return base + suffix;
}

// Base plus the number after `first`, or after `second` when that number is 0.
int scoreWithFallback(int base, const std::string& name, const char* first, const char* second) {
    const int number = modelNumberAfter(name, first);
    return base + (number != 0 ? number : modelNumberAfter(name, second));
}

} // namespace

// The separator starts empty and becomes a space after the first part, so the parts "Using
// device", 0 and "X" are sent as "Using device 0 X".
template <class... Parts>
void DeviceManager::log(const char* level, const Parts&... parts) const {
    std::ostringstream line;
    const char* separator = "";
    ((line << separator << parts, separator = " "), ...);
    m_host->log(level, kLogTag, line.str());
}

DeviceManager::DeviceManager(std::shared_ptr<DeviceManagerBackend> backend,
                             std::shared_ptr<DeviceManagerHost> host,
                             std::shared_ptr<DeviceManagerBuildWaiter> waiter, ProgramWarmUp warmUp)
    : m_backend(std::move(backend))
    , m_host(std::move(host))
    , m_waiter(std::move(waiter))
    , m_warmUp(std::move(warmUp)) {
    // Checked before anything else, as log() itself goes through m_host.
    if (!m_backend || !m_host) {
        throw std::invalid_argument("DeviceManager needs a back end and a host");
    }
    try {
        m_devices = m_backend->devices();
    } catch (const std::exception& error) {
        // A driver that fails during enumeration leaves the editor without devices, not dead.
        log("*ERROR*", "Could not list GPU devices:", error.what());
        m_devices.clear();
    }
    // Before the first queue is lent, so that every allocation follows the setting.
    applySharedMemorySetting();
    // A stored device that is still listed is kept; otherwise the choice below replaces it and is
    // saved.
    if (isSelectedDeviceAvailable()) {
        return;
    }
    if (m_devices.empty()) {
        log("*ERROR*", "No GPU devices available");
        return;
    }
    const std::string chosen = m_devices.size() == 1 ? m_devices.front().name : autoSelectDevice();
    {
        const std::lock_guard lock(m_mutex);
        m_host->setDeviceId(chosen);
    }
    m_host->saveSettings();
}

DeviceManager::~DeviceManager() {
    // The load thread uses this object and its back end, and destroying a joinable std::thread
    // ends the program.
    waitForProgramLoad();
}

void DeviceManager::waitForProgramLoad() {
    if (m_programLoad.joinable()) {
        m_programLoad.join();
    }
}

void DeviceManager::install(Options options) {
    {
        Installed& hooks = installed();
        const std::lock_guard lock(hooks.mutex);
        hooks.options = std::move(options);
    }
    // Outside the lock: the setting is read through the host just installed.
    if (DeviceManager* made = g_made.load()) {
        made->applySharedMemorySetting();
    }
}

DeviceManager& DeviceManager::instance() {
    // Never destroyed: a render left running when the process ends still releases its queue.
    static DeviceManager& manager = *new DeviceManager([] {
        Installed& hooks = installed();
        std::unique_lock lock(hooks.mutex);
        auto waiter = hooks.options.waiter;
        // Has to come before the manager is built: its constructor calls ForwardingHost, which
        // locks this same mutex. The waiter is copied once here, so one installed later is not
        // picked up.
        lock.unlock();
        // The warm-up installed when the build is asked for, as the host is.
        ProgramWarmUp warmUp = []() -> WarmUpRun {
            ProgramWarmUp current;
            {
                Installed& hooks = installed();
                const std::lock_guard lock(hooks.mutex);
                current = hooks.options.warmUp;
            }
            // The hook is called after the lock is dropped, so it may itself reach install() or
            // the host without blocking.
            return current ? current() : WarmUpRun();
        };
        return DeviceManager(makeOpenCLDeviceManagerBackend(), std::make_shared<ForwardingHost>(),
                             std::move(waiter), std::move(warmUp));
    }());
    // Runs once, after the manager is complete, so install() cannot reach one still being built.
    [[maybe_unused]] static const bool known = [] {
        g_made = &manager;
        return true;
    }();
    return manager;
}

const std::vector<DeviceEntry>& DeviceManager::listDevices() const {
    for (const DeviceEntry& entry : m_devices) {
        log("DEBUG", "Listing device", entry.name);
    }
    return m_devices;
}

// The caller holds m_mutex. With two devices of one name the first wins, since selection goes by
// name alone; -1 means the stored name is not listed.
int DeviceManager::indexOfSelected() const {
    const std::string chosen = m_host->deviceId();
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].name == chosen) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool DeviceManager::isSelectedDeviceAvailable() const {
    return selectedDeviceIndex() != -1;
}

int DeviceManager::selectedDeviceIndex() const {
    const std::lock_guard lock(m_mutex);
    return indexOfSelected();
}

// Needs at least one device. Only a higher score replaces the best, so on a tie the device listed
// first stays.
std::string DeviceManager::autoSelectDevice() const {
    log("INFO", "Auto selecting GPU from", m_devices.size(), "devices");
    const DeviceEntry* best = &m_devices.front();
    int bestScore = gpuScore(best->name);
    for (const DeviceEntry& entry : m_devices) {
        const int score = gpuScore(entry.name);
        log("INFO", "  GPU:", entry.name, "score:", score);
        if (score > bestScore) {
            best = &entry;
            bestScore = score;
        }
    }
    log("INFO", "Auto selected GPU:", best->name, "score:", bestScore);
    return best->name;
}

bool DeviceManager::autoSelectAndStore() {
    if (m_devices.empty()) {
        return false;
    }
    const std::string chosen = autoSelectDevice();
    const std::lock_guard lock(m_mutex);
    m_host->setDeviceId(chosen);
    return true;
}

// The lock ends before the check, which locks m_mutex again to get a queue. The name is stored
// even if no device has it; the check then returns not_found.
Error DeviceManager::selectDevice(const std::string& name) {
    {
        const std::lock_guard lock(m_mutex);
        m_host->setDeviceId(name);
    }
    return checkAndCompileCurrentDeviceCache();
}

const void* DeviceManager::acquireCommandQueue() {
    std::unique_lock lock(m_mutex);
    if (m_devices.empty()) {
        log("*ERROR*", "Could not find GPU devices");
        return nullptr;
    }
    const int index = indexOfSelected();
    if (index == -1) {
        log("*ERROR*", "Could not select a device from settings", m_host->deviceId());
        return nullptr;
    }
    if (index != m_lastIndex) {
        m_lastIndex = index;
        log("INFO", "Using device", index, m_devices[index].name);
    }
    if (m_lentCount >= kMaxLentQueues) {
        log("DEBUG", "Waiting for a command queue:", m_lentCount.load(), "lent");
        // The predicate is tested again after each wake-up, as another caller may have taken the
        // slot first or the wake-up may be spurious.
        m_queueReleased.wait(lock, [this] { return m_lentCount < kMaxLentQueues; });
    }
    // The slot is taken before unlocking, so callers that arrive while the back end works cannot
    // push the count past the limit.
    ++m_lentCount;
    const std::int64_t id = m_devices[index].id;
    lock.unlock();

    const void* queue = m_backend->get_command_queue(id);
    lock.lock();
    if (!queue) {
        // Gives the reserved slot back and wakes a waiter, which could otherwise sleep on although
        // a slot is free.
        --m_lentCount;
        lock.unlock();
        m_queueReleased.notify_one();
        return nullptr;
    }
    // Counted per pointer, so that one queue can be out on several lends: after two, the first
    // release leaves 1 and the second erases the entry.
    ++m_lentQueues[queue];
    return queue;
}

void DeviceManager::releaseCommandQueue(const void* command_queue) {
    {
        const std::lock_guard lock(m_mutex);
        const auto lent = m_lentQueues.find(command_queue);
        if (lent == m_lentQueues.end()) {
            // Handing it to the registry could free a queue that someone else now holds.
            log("*ERROR*", "Release of a command queue that is not lent:", command_queue);
            return;
        }
        // The lend is struck off before the queue goes back, so releasing it once more finds no
        // entry and stops above.
        if (--lent->second == 0) {
            m_lentQueues.erase(lent);
        }
    }
    m_backend->return_command_queue(command_queue);
    {
        const std::lock_guard lock(m_mutex);
        // The slot opens only after the back end has the queue again, so a woken waiter does not
        // take one beyond the limit.
        --m_lentCount;
    }
    m_queueReleased.notify_one();
}

void DeviceManager::applySharedMemorySetting() {
    // Without devices the back end may have nothing to hand it to.
    if (!m_devices.empty()) {
        m_backend->prefer_shared_memory(m_host->preferSharedMemory());
    }
}

int DeviceManager::lentCount() const {
    return m_lentCount;
}

// The order of the tests matters, as a name can match several: RTX A4000 must meet "RTX A" before
// plain "RTX" and scores 11000, not 10000. A new keyword belongs before any shorter one it
// contains. An unknown name gets 1.
int DeviceManager::gpuScore(const std::string& name) {
    if (contains(name, "Apple")) {
        return appleScore(name);
    }
    if (contains(name, "Titan")) {
        return 9000 + modelNumberAfter(name, "Titan");
    }
    if (contains(name, "Quadro") || contains(name, "RTX A")) {
        return scoreWithFallback(7000, name, "RTX", "Quadro");
    }
    if (contains(name, "RTX")) {
        return 6000 + modelNumberAfter(name, "RTX");
    }
    if (contains(name, "GTX")) {
        return 5000 + modelNumberAfter(name, "GTX");
    }
    if (contains(name, "GeForce")) {
        return 4000 + modelNumberAfter(name, "GeForce");
    }
    if (contains(name, "Radeon RX")) {
        return 6000 + modelNumberAfter(name, "RX");
    }
    if (contains(name, "Radeon Pro")) {
        return 5000 + modelNumberAfter(name, "Pro");
    }
    if (contains(name, "FirePro")) {
        return 4000 + modelNumberAfter(name, "FirePro");
    }
    if (contains(name, "Radeon")) {
        return 3000 + modelNumberAfter(name, "Radeon");
    }
    // Has to precede the Iris test below, which would score this name 100 when no digits follow.
    if (contains(name, "Iris Xe Max")) {
        return 2000;
    }
    if (contains(name, "Intel") || contains(name, "UHD") || contains(name, "Iris")) {
        return scoreWithFallback(100, name, "UHD", "Iris");
    }
    return 1;
}

Error DeviceManager::checkAndCompileCurrentDeviceCache() {
    // Assigning to m_programLoad while it is still joinable would end the program, so an earlier
    // load is joined first.
    waitForProgramLoad();
    std::string text;
    loadEmbeddedKernelSource(text);
    const void* queue = acquireCommandQueue();
    if (!queue) {
        return Error(ErrorCode::not_found, "No command queue of the selected GPU device");
    }
    try {
        if (m_backend->has_program_cache(queue, text)) {
            // The cache exists, so loading goes on in the background and success is returned at
            // once. The thread takes over the release of the queue, and a load that returns false
            // is only logged.
            m_programLoad = std::thread([this, queue] {
                if (!m_backend->load_programs(queue)) {
                    log("WARNING", "The GPU program was not loaded ahead of the first render");
                }
                releaseCommandQueue(queue);
            });
            return {};
        }
    } catch (const std::exception& error) {
        log("*ERROR*", "GPU cache check failed:", error.what());
        releaseCommandQueue(queue);
        return Error(ErrorCode::failed, error.what());
    }
    // Prepared before the build is handed over. It lets no exception out, which matters because
    // the queue is already lent and would not be released.
    const WarmUpRun warm_up = prepareWarmUp();
    if (m_waiter && m_waiter->canWait()) {
        Error result = m_waiter->buildWhileWaiting(
            [this, queue, text, warm_up](const BuildProgressReport& report) {
                return buildAndRelease(queue, text, "(background):", warm_up, report);
            });
        if (result.code) {
            log("*ERROR*", "GPU cache compile finished with error");
        }
        return result;
    }
    return buildAndRelease(queue, text, "(inline):", warm_up, {});
}

// Build failures become an Error here rather than leaving as exceptions, so the release at the end
// is reached. The warm-up runs only after a successful build and before the release, as it uses
// the queue.
Error DeviceManager::buildAndRelease(const void* command_queue, const std::string& text,
                                     const char* where, const WarmUpRun& warm_up,
                                     const BuildProgressReport& report) {
    Error result;
    try {
        if (!m_backend->build_program_cache(command_queue, text, report)) {
            // A program that was built but not stored is not cached: say so, not success.
            result = Error(ErrorCode::file_access_failed,
                           "The GPU program was built but could not be stored in the cache");
        }
    } catch (const std::exception& error) {
        result = Error(ErrorCode::failed, error.what());
    } catch (...) {
        result = Error(ErrorCode::failed, "unknown error");
    }
    if (result.code) {
        log("*ERROR*", "GPU cache compile failed", where, result.message());
    } else {
        warmUp(warm_up, command_queue, report);
    }
    releaseCommandQueue(command_queue);
    return result;
}

DeviceManager::WarmUpRun DeviceManager::prepareWarmUp() {
    if (!m_warmUp) {
        return {};
    }
    // A warm-up that cannot be prepared leaves the build alone, as one that fails does.
    try {
        return m_warmUp();
    } catch (const std::exception& error) {
        log("WARNING", "GPU kernel warm-up failed:", error.what());
    } catch (...) {
        log("WARNING", "GPU kernel warm-up failed: unknown error");
    }
    return {};
}

// Reports trouble only in the log: the build has already succeeded, and its result must not
// change.
void DeviceManager::warmUp(const WarmUpRun& warm_up, const void* command_queue,
                           const BuildProgressReport& report) {
    if (!warm_up) {
        return;
    }
    // Renders work without it, only their first dispatches are slower.
    bool done = false;
    try {
        done = warm_up(command_queue, report);
    } catch (const std::exception& error) {
        log("WARNING", "GPU kernel warm-up failed:", error.what());
        return;
    } catch (...) {
        log("WARNING", "GPU kernel warm-up failed: unknown error");
        return;
    }
    if (!done) {
        log("WARNING", "GPU kernel warm-up failed");
    }
}

} // namespace morvanta
