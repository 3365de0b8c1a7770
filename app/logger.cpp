/*
 * Writes log lines to a file and the standard output behind atomic switches, and connects the
 * process-wide logger to the libraries below. `instance()` builds the logger, installs the two
 * library hooks and then publishes its address in `made`; the hooks reach it through `existing()`,
 * which reads that address. A line is put together on the calling thread, and `write()` takes the
 * mutex just to output it.
 */
#include "app/logger.h"

#include "app/app_paths.h"
#include "core/rx/subscription.h"
#include "core/states/log_sink.h"

#include <QSysInfo>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>

#include <unistd.h>

namespace {
std::atomic<Logger*> made{nullptr};
}

Logger& Logger::instance() {
    static Logger logger(logFilePath());
    // The initialiser of a local static runs once, so the hooks are installed a single time
    // however many threads call this.
    static const bool routed = [] {
        // Through existing(): a line logged while the process ends finds no logger, not a
        // destroyed one.
        morvanta::set_log_sink(
            [](morvanta::LogLevel level, std::string_view tag, std::string_view text) {
                Logger* logger = Logger::existing();
                if (!logger) {
                    return;
                }
                const std::string_view name = morvanta::log_level_name(level);
                if (tag.empty()) {
                    logger->log(name, text);
                } else {
                    logger->log(name, tag, text);
                }
            });
        morvanta::rx::set_error_reporter([](const std::string& text) {
            if (Logger* logger = Logger::existing()) {
                logger->log("*ERROR*", "[App]", text);
            }
        });
        return true;
    }();
    (void)routed;
    // Published after construction and hook set-up; until then `existing()` returns null and a
    // line from the libraries is dropped.
    made = &logger;
    return logger;
}

Logger* Logger::existing() {
    return made.load();
}

void Logger::writeSessionHeader(const std::string& title, const std::string& version) {
    const std::string banner(54, '=');
    log(banner);
    log("INFO", "[App]", "Session start:", title, version);
    log("INFO", "[App]", "Build:", "Zoravuzaz plugin", "| GPU backend:", "OpenCL");
    log("INFO", "[App]", "OS:", QSysInfo::prettyProductName().toStdString(),
        "| kernel:", QSysInfo::kernelVersion().toStdString(),
        "| arch:", QSysInfo::currentCpuArchitecture().toStdString());
    log("INFO", "[App]", "Qt runtime:", qVersion());
    log(banner);
}

Logger::Logger(const std::string& filePath) {
    std::error_code error;
    const auto size = std::filesystem::file_size(filePath, error);
    // A missing file makes `file_size` fail and is then created by the append mode. A file of
    // exactly 102400 bytes is kept, one of 102401 is emptied.
    const bool tooLarge = !error && size > static_cast<std::uintmax_t>(kMaxStartSize);
    m_file.open(filePath, tooLarge ? std::ios::out | std::ios::trunc : std::ios::app);
    if (!m_file) {
        std::cerr << "Failed to open log file " << filePath << '\n';
    }
}

Logger::~Logger() {
    Logger* self = this;
    // Clears the pointer only if it names this object, so destroying a separately made logger
    // leaves the process-wide one published.
    made.compare_exchange_strong(self, nullptr);
}

void Logger::setEnabled(bool enabled) {
    m_enabled = enabled;
}

bool Logger::enabled() const {
    return m_enabled;
}

void Logger::setDebugEnabled(bool enabled) {
    m_debug = enabled;
}

bool Logger::debugEnabled() const {
    return m_debug;
}

bool Logger::fileOpen() const {
    return m_file.is_open();
}

std::string Logger::timePrefix() {
    // From the C library, not Qt: the last lines are written after the application object and
    // Qt's time zone data are gone.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part of the second that `strftime` cannot print: 5007 ms since the epoch leaves 7,
    // padded to 007 below.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // Fills the caller's own buffer, since several threads may format a stamp at once; the write
    // lock is not held yet.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::ostringstream prefix;
    // The kernel's thread id, as system tools show it; std::thread::id prints an address.
    prefix << stamp << '.' << std::setw(3) << std::setfill('0') << millis << " {"
           << static_cast<long long>(gettid()) << "} ";
    return prefix.str();
}

void Logger::write(const std::string& line) {
    // One lock covers both outputs, so they receive the lines in the same order. Stamps are taken
    // before it, so neighbouring lines may be slightly out of time order.
    const std::lock_guard lock(m_writeMutex);
    if (m_file.is_open()) {
        m_file << line << '\n';
        m_file.flush();
    }
    std::cout << line << '\n' << std::flush;
}

bool logEnabled() {
    return Logger::instance().enabled();
}
