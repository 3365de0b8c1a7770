// A local profile service serving real LUT packages (two films, one print medium, one camera),
// a data root of the test's own, and a recorder of everything a fetcher state emits, in order.
#pragma once

#include "gpu/kernels/profile_key.h"
#include "tools/profile_packages/profile_package_writer.h"
#include "tools/profile_service/profile_service.h"
#include "updater/app/container_provider.h"
#include "updater/app/fetcher_state.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace morvanta::test {

namespace fs = std::filesystem;
using State = platform::fetcher::state;

inline constexpr const char* kContainer = "com.morvanta.updater.apptest";
inline constexpr const char* kKey =
    "4WzNfE8hKq2PbTgV7yRcXdLmS3aJ9uHnZk6oQe1BrYtGvCwMpDxF5sUjAiE2LhN8qKoP7mRzVbXcTdWgYf3SaJu9HnkQe";

// Builds the one Qt application object on the first call and returns the same one afterwards.
// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so all three
// are statics; locals would dangle once this function returned.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "updater_app_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One line per record, in the order the records were emitted.
class Recorder {
public:
    // Each callback turns one emission into one text line, so a test can compare whole strings: an
    // error with code 403 is recorded as "error 403 " followed by its message. The callbacks
    // capture this recorder's address, so it must stay where it was built for as long as it is
    // subscribed.
    explicit Recorder(State& state) {
        auto add = [this](std::string line) {
            // The subjects may emit on another thread than the one the test reads from, so writing
            // here and copying in lines() take the same mutex.
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
        };
        m_subscriptions.add(state.action.subscribe([add](const State::action_t& a) {
            add("action " + std::to_string(a.type) + " " + std::to_string(a.kind) + " " +
                std::to_string(a.value));
        }));
        m_subscriptions.add(state.error.subscribe([add](const State::error_t& e) {
            add("error " + std::to_string(e.error.code.value()) + " " + e.error.message());
        }));
        const std::pair<rx::PublishSubject<State::progress_t>*, const char*> progress[] = {
            {&state.films_progress, "films_progress"},
            {&state.prints_progress, "prints_progress"},
            {&state.cameras_progress, "cameras_progress"}};
        for (const auto& [subject, name] : progress) {
            m_subscriptions.add(subject->subscribe([add, name](const State::progress_t& p) {
                add(std::string(name) + " " + std::to_string(p.value));
            }));
        }
        const std::pair<rx::PublishSubject<State::profile_info_t>*, const char*> profiles[] = {
            {&state.films_profile, "films_profile"},
            {&state.prints_profile, "prints_profile"},
            {&state.cameras_profile, "cameras_profile"}};
        for (const auto& [subject, name] : profiles) {
            m_subscriptions.add(subject->subscribe([add, name](const State::profile_info_t& p) {
                add(std::string(name) + " " + std::to_string(p.status) + " " + p.id + " " +
                    p.caption);
            }));
        }
    }

    std::vector<std::string> lines() const {
        // The copy is made under the lock; callers then search their own vector while new records
        // keep arriving.
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines that start with one of the prefixes.
    std::vector<std::string> only(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> kept;
        for (const std::string& line : lines()) {
            for (const std::string& prefix : prefixes) {
                // rfind with position 0 can match only at the start of the line, so this is a
                // prefix test that doesn't scan the rest.
                if (line.rfind(prefix, 0) == 0) {
                    kept.push_back(line);
                    // A line matching two prefixes, such as "films" and "films_progress", is kept
                    // once.
                    break;
                }
            }
        }
        return kept;
    }
    // Matches the whole line, not a part of it, so the caller has to spell out every field as the
    // constructor formats it.
    bool has(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Waits (up to 30 s) until every line is there.
    bool wait_for(const std::vector<std::string>& wanted) const {
        // The steady clock doesn't move when the system time is changed, so the limit really is 30
        // seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            bool all = true;
            // Order isn't checked, and a line wanted twice is satisfied by a single record. An
            // empty list succeeds on the first pass. To check order, compare the result of lines()
            // or only() instead.
            for (const auto& line : wanted) {
                all = all && has(line);
            }
            if (all) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last and therefore destroyed first, while the mutex and the lines that the
    // callbacks write to still exist.
    rx::CompositeDisposable m_subscriptions;
};

// Gives each test its own folder, catalogue and environment. SetUp() fills the catalogue in memory
// only; the first call of service() writes it to disk and starts the server. A test that wants
// other profiles must change m_catalogue before it calls service(), settings() or start(), because
// later changes never reach the files.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        m_folder =
            fs::temp_directory_path() / ("updater-app-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder / "catalogue" / "files");
        // Values inherited from the shell that launched the tests are cleared, so that each test
        // begins from the same environment.
        unsetenv("MORVANTA_PROFILES_ROOT");
        unsetenv("MORVANTA_TEST_MODE_PROFILES");
        // container_dir() builds its path on this same data folder, so the two must change
        // together.
        setenv("MORVANTA_USER_LOCAL", (m_folder / "data").c_str(), 1);
        m_catalogue = {
            {"film", nlohmann::json::array({record("film-1"), record("film-2")})},
            {"print", nlohmann::json::array({record("print-1")})},
            {"camera", nlohmann::json::array({camera("cam-1")})},
            {"camera_references",
             {{"camera_vendors", nlohmann::json::array({{{"id", "v"}, {"name", "Vendor"}}})},
              {"camera_formats", nlohmann::json::array({{{"id", "f"}}})}}}};
    }
    void TearDown() override {
        // The service goes first, since its catalogue lies in the folder that is removed below.
        m_service.reset();
        unsetenv("MORVANTA_USER_LOCAL");
        // service() puts the RPC address in this variable; left set, it would carry a stopped
        // server's address into the next test.
        unsetenv("error_string");
        // With an error_code, remove_all reports a failure instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The file name comes from the id, and service() writes the package under that name:
    // record("film-1") is captioned "Caption film-1" and served from film-1.mlut.
    static nlohmann::json record(const std::string& id) {
        return {{"id", id},          {"author", "A"},        {"caption", "Caption " + id},
                {"maintainer", "M"}, {"revision", 1},        {"datetime", 7},
                {"updated_at", 8},   {"file", id + ".mlut"}, {"is_published", true}};
    }
    static nlohmann::json camera(const std::string& id) {
        return {{"id", id},
                {"vendor_id", "v"},
                {"model_id", "m"},
                {"format_id", "f"},
                {"caption", "Cam " + id},
                {"revision", 1},
                {"is_published", true},
                {"file", id + ".clut"}};
    }

    // Starts the service on the first call and returns the running one after that. The packages
    // and the catalogue are written before start(), and the authority file and the address are
    // taken from the service once it runs.
    tools::ProfileService& service() {
        if (!m_service) {
            const fs::path files = m_folder / "catalogue" / "files";
            const auto lut = tools::encode_square_lut(tools::identity_lut(4));
            for (const char* kind : {"film", "print"}) {
                for (const auto& r : m_catalogue[kind]) {
                    // Print packages are written with the film kind as well: both carry three LUTs
                    // and the same header fields, while a camera package has one LUT and only its
                    // id.
                    tools::write_package((files / r["file"].get<std::string>()).string(),
                                         tools::PackageKind::film,
                                         {{"nsid", r["id"].get<std::string>()},
                                          {"nscaption", r["caption"].get<std::string>()},
                                          {"nsrevision", "1"}},
                                         {lut, lut, lut}, profile_key());
                }
            }
            for (const auto& r : m_catalogue["camera"]) {
                tools::write_package((files / r["file"].get<std::string>()).string(),
                                     tools::PackageKind::camera,
                                     {{"nsid", r["id"].get<std::string>()}}, {lut}, profile_key());
            }
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the catalogue is complete on disk before the service starts.
            std::ofstream(m_folder / "catalogue" / "catalogue.json") << m_catalogue.dump();
            tools::ProfileService::Options options;
            options.catalogue_dir = (m_folder / "catalogue").string();
            m_service = std::make_unique<tools::ProfileService>(options);
            m_service->start();
            m_service->write_authority((m_folder / "ca.pem").string());
            setenv("error_string", m_service->rpc_url().c_str(), 1);
        }
        return *m_service;
    }

    platform::fetcher::ServiceSettings settings(const char* key = kKey) {
        // Makes sure the service has started and ca.pem has been written before its path is handed
        // out.
        service();
        return {service().rpc_url(), key, "StockUpdater", (m_folder / "ca.pem").string(), 10,
                profile_key()};
    }

    // A state running with `mask` in the test's container, its recorder subscribed before run.
    struct Run {
        // Members are destroyed in reverse order: the provider, then the recorder with its
        // subscriptions, and last the state whose subjects they were attached to. Reordering these
        // fields would let the state go while the recorder is still subscribed.
        std::unique_ptr<State> state;
        std::unique_ptr<Recorder> recorder;
        std::unique_ptr<updater::ContainerProvider> provider;
    };
    // `key` is the built-in service key the state is given.
    Run start(std::uint32_t mask, const char* key = kKey) {
        Run run{std::make_unique<State>(settings(key)), nullptr,
                std::make_unique<updater::ContainerProvider>()};
        run.recorder = std::make_unique<Recorder>(*run.state);
        // The state is attached to the provider's containers before the provider starts, so it is
        // already listening when the test container is announced.
        run.state->run(static_cast<fetcher_mask_mode>(mask), run.provider->containers());
        // A set code means failure. EXPECT is used because ASSERT returns without a value and
        // can't be used in a function that returns a Run.
        EXPECT_FALSE(run.provider->start({kContainer, "Test", "", true}).code);
        return run;
    }

    fs::path container_dir() const { return m_folder / "data" / "morvanta" / kContainer; }

    fs::path m_folder;
    nlohmann::json m_catalogue;
    std::unique_ptr<tools::ProfileService> m_service;
};

} // namespace morvanta::test
