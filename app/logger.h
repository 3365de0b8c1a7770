// The editor's log writer: one line per call, "<local time with ms> {<thread id>} " followed by
// the level and every part, each with a blank after it, to the log file and the standard output.
// Nothing is written while logging is off; "DEBUG" needs the debug gate, "DEVDBG" the developer
// gate. Any thread; lines from different threads never interleave.
#pragma once

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

class Logger {
public:
    // Log files found larger than this at start are emptied.
    static constexpr long long kMaxStartSize = 102400;

    // The process-wide logger on logFilePath(), made on first use. Making it also routes the
    // lines of the libraries below (core/states' log sink, handler failures of core/rx) into it.
    // A singleton on purpose: any thread of any program linking this library may log, before
    // start-up and after shut-down, with nothing handed to it.
    static Logger& instance();
    // The process-wide logger once it is made, else null: what the logger's own start-up calls
    // (making its folder) reports elsewhere instead of asking for the logger being made.
    static Logger* existing();

    // Opens `filePath` for appending (emptied when larger than kMaxStartSize). When it cannot be
    // opened the logger still writes to the standard output, and fileOpen() says so.
    explicit Logger(const std::string& filePath);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // log(level, tag, parts...): a single part is written in the level's place (banners).
    template <class... Parts>
    void log(std::string_view level, const Parts&... parts);

    // The session banner: title and version, build, system, Qt run-time. Through the gates like
    // any line, so start-up writes it once the settings are read.
    void writeSessionHeader(const std::string& title, const std::string& version);

    // The "enable log" setting, mirrored here because every thread reads it; the settings store
    // sets it when it loads, and whoever changes the setting sets it too.
    void setEnabled(bool enabled);
    bool enabled() const;
    void setDebugEnabled(bool enabled);
    bool debugEnabled() const;
    bool fileOpen() const;

private:
    static std::string timePrefix();
    void write(const std::string& line);

    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_debug{false};
    std::atomic<bool> m_developer{false};
    std::mutex m_writeMutex;
    std::ofstream m_file;
};

// The current "enable log" value.
bool logEnabled();

template <class... Parts>
void Logger::log(std::string_view level, const Parts&... parts) {
    if (!m_enabled || (level == "DEBUG" && !m_debug) || (level == "DEVDBG" && !m_developer)) {
        return;
    }
    std::ostringstream line;
    line << timePrefix() << level << ' ';
    ((line << parts << ' '), ...);
    write(line.str());
}
