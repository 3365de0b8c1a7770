// A local profile service on a free port with a small catalogue, a data root of the test's own
// for the user container, and clients that trust the service's authority.
#pragma once

#include "tools/profile_service/profile_service.h"
#include "updater/engine/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace morvanta::test {

namespace fs = std::filesystem;

inline constexpr const char* kKeyText =
    "4WzNfE8hKq2PbTgV7yRcXdLmS3aJ9uHnZk6oQe1BrYtGvCwMpDxF5sUjAiE2LhN8qKoP7mRzVbXcTdWgYf3SaJu9HnkQe";
inline constexpr const char* kContainer = "com.morvanta.updater.test";

// The file name comes from the id, so film("film-1") names film-1.mlut, and service() writes a
// body under that name. Tests that store rows or list an address of their own erase "file" and set
// "url" and "file_size" instead.
inline nlohmann::json film(const std::string& id) {
    return {{"id", id},          {"author", "A"},        {"caption", "Film " + id},
            {"maintainer", "M"}, {"revision", 2},        {"datetime", 7},
            {"updated_at", 8},   {"file", id + ".mlut"}, {"is_published", true}};
}

class ServiceTest : public ::testing::Test {
protected:
    // Prepares the folder, the environment and an in-memory catalogue, but starts nothing: a test
    // can still change m_catalogue before its first call of service().
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() /
                   ("profile-service-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder / "catalogue" / "files");
        // Values inherited from the shell that runs the tests must not reach the code under test.
        unsetenv("error_string");
        unsetenv("MORVANTA_PROFILES_ROOT");
        // setenv copies its value, so the temporary path may end with this statement.
        setenv("MORVANTA_USER_LOCAL", (m_folder / "data").c_str(), 1);
        m_catalogue = {
            {"film", nlohmann::json::array({film("film-1"), film("film-2")})},
            {"print", nlohmann::json::array({film("print-1")})},
            {"camera", nlohmann::json::array({{{"id", "cam-1"},
                                               {"vendor_id", "v"},
                                               {"model_id", "m"},
                                               {"format_id", "f"},
                                               {"file", "cam-1.clut"}}})},
            {"camera_references",
             {{"camera_vendors", nlohmann::json::array({{{"id", "v"}, {"name", "Vendor"}}})},
              {"camera_formats", nlohmann::json::array({{{"id", "f"}}})}}},
        };
    }
    void TearDown() override {
        // The service goes first because the catalogue directory it was given lies in the folder
        // removed below.
        m_service.reset();
        unsetenv("MORVANTA_USER_LOCAL");
        unsetenv("error_string");
        std::error_code ignored;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        fs::remove_all(m_folder, ignored);
    }

    // Writes the catalogue (with a small file for each named package) and starts the service.
    tools::ProfileService& service() {
        // The first call writes the files and starts the service; later calls return the same
        // instance, so changes made to m_catalogue after it no longer reach the disk.
        if (!m_service) {
            for (const char* kind : {"film", "print", "camera"}) {
                for (const auto& record : m_catalogue[kind]) {
                    // A record with a "url" of its own instead of a file gets no body here.
                    if (record.contains("file")) {
                        // The stream is a temporary that closes at the end of the statement, so
                        // the body is complete before the service starts. For film-1 it is
                        // "package of film-1", 17 bytes, which the download tests count on.
                        std::ofstream(m_folder / "catalogue" / "files" /
                                      record["file"].get<std::string>())
                            << "package of " << record["id"].get<std::string>();
                    }
                }
            }
            std::ofstream(m_folder / "catalogue" / "catalogue.json") << m_catalogue.dump();
            tools::ProfileService::Options options;
            options.catalogue_dir = (m_folder / "catalogue").string();
            options.generated_count = m_generatedCount;
            options.generated_size = m_generatedSize;
            m_service = std::make_unique<tools::ProfileService>(options);
            m_service->start();
            // The authority file exists from here on, so whatever connects to this service has to
            // be set up after service() has run.
            m_service->write_authority(ca_file());
        }
        return *m_service;
    }

    std::string ca_file() const { return (m_folder / "ca.pem").string(); }

    std::shared_ptr<network::Client> client(std::string url = {}) {
        // service() is evaluated only for an empty url, so a caller that passes an address does
        // not start the local service.
        auto made = network::Client::create(url.empty() ? service().rpc_url() : url, kContainer,
                                            kKeyText, "StockUpdater", "second-id", 10);
        made->container().set_ca_file(ca_file());
        return made;
    }

    // The error a rejected future carries.
    template <class T>
    static Error rejection(QFuture<T> future) {
        // EXPECT and not ASSERT: a failed ASSERT returns void, which does not compile in a
        // function that returns a value. The same holds for value() below.
        EXPECT_TRUE(future.isFinished());
        try {
            // Waiting on a finished future rethrows the exception stored in it; one of another
            // type than ServiceError passes through and fails the test.
            future.waitForFinished();
        } catch (const network::ServiceError& error) {
            return error.error();
        }
        ADD_FAILURE() << "the future was not rejected";
        return {};
    }

    template <class T>
    static T value(QFuture<T> future) {
        EXPECT_TRUE(future.isFinished());
        try {
            return future.result();
        } catch (const network::ServiceError& error) {
            ADD_FAILURE() << "rejected: " << error.error().code.value() << " "
                          << error.error().message();
        }
        // The failure is already recorded, so the test goes on with an empty value; callers that
        // index into a list check its size first or use at().
        return {};
    }

    fs::path m_folder;
    nlohmann::json m_catalogue;
    // Both generated settings are read once, when service() builds the service, and must be set
    // before that.
    int m_generatedCount = 0;
    std::size_t m_generatedSize = 0;
    std::unique_ptr<tools::ProfileService> m_service;
};

} // namespace morvanta::test
