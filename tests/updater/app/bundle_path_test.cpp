// Whole bundle runs of the fetcher state against the local service standing in for the account
// service: sign-in, download, installation and registration, then the three verifications; and
// every way the chain stops, each with its reason on the error subject.
#include "platform/user.h"
#include "tests/updater/app/run_fixture.h"
#include "tools/profile_packages/bundle_writer.h"
#include "updater/app/bundle_path.h"

#include <future>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;
using morvanta::test::RunTest;
using morvanta::tools::BundleEntry;
using Fault = morvanta::tools::ProfileService::Fault;
using Kind = BundleEntry::Kind;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string and no error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BundlePathTest : public RunTest {
protected:
    void TearDown() override {
        // The variable belongs to the process and not to the fixture. Clearing it here also covers
        // a test that stopped early, so the override cannot leak into the next one.
        unsetenv("error_value");
        RunTest::TearDown();
    }

    // A package of the kind with that id, as the bundle holds it.
    std::string package(morvanta::tools::PackageKind kind, const std::string& id) {
        const fs::path path = m_folder / "packages" / id;
        fs::create_directories(path.parent_path());
        const auto lut = morvanta::tools::encode_square_lut(morvanta::tools::identity_lut(4));
        const bool film = kind == morvanta::tools::PackageKind::film;
        morvanta::tools::write_package(path.string(), kind,
                                       {{"nsid", id},
                                        {"nscaption", "Caption " + id},
                                        {"nsrevision", "3"},
                                        {"nsisPhotoEnabled", "True"},
                                        {"nsisVideoEnabled", "True"}},
                                       film ? std::vector<morvanta::tools::Bytes>{lut, lut, lut}
                                            : std::vector<morvanta::tools::Bytes>{lut},
                                       morvanta::profile_key());
        return read(path);
    }

    // A complete bundle with two films, one print, one camera and the references. The print is
    // written as a film package too, and yet it is expected in the print storage, so the kind
    // inside the package does not tell the two apart.
    std::vector<BundleEntry> whole_bundle() {
        using morvanta::tools::PackageKind;
        return {
            {Kind::folder, "LUTs/"},
            {Kind::folder, "LUTs/film/"},
            {Kind::file, "LUTs/film/film-1.mlut", package(PackageKind::film, "film-1"), true},
            {Kind::file, "LUTs/film/film-2.mlut", package(PackageKind::film, "film-2")},
            {Kind::folder, "LUTs/print/"},
            {Kind::file, "LUTs/print/print-1.mlut", package(PackageKind::film, "print-1")},
            {Kind::folder, "LUTs/camera/"},
            {Kind::file, "LUTs/camera/cam-1.clut", package(PackageKind::camera, "cam-1")},
            {Kind::file, "LUTs/references.json",
             R"({"camera_vendors":[{"id":"v","name":"Vendor"}],"camera_formats":[{"id":"f"}]})"}};
    }

    // Writes to the same file name each time, so a later call replaces the bundle served before.
    // Tests use this to offer an installed container a different bundle.
    void serve(const std::vector<BundleEntry>& entries) {
        const std::string path = (m_folder / "served.mvsbundle").string();
        morvanta::tools::write_bundle(path, entries);
        service().set_bundle_file(path);
    }

    // The container in bundle mode with the account service's address, as a run finds it.
    void bundle_mode(const std::string& url) {
        morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
        ASSERT_FALSE(holder.set(url, morvanta::updater::kAccountUrlKey).code);
        ASSERT_FALSE(holder.set(2, morvanta::updater::kActivationModeKey).code);
    }

    // A key that was never written comes back as a JSON null, which lets a test tell "not set"
    // from any value.
    nlohmann::json preference(const char* key) {
        morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
        return holder.get(key).value_or(nlohmann::json());
    }
};

TEST_F(BundlePathTest, InstallsRegistersAndVerifiesTheWholeBundle) {
    serve(whole_bundle());
    bundle_mode(service().base_url());
    // The run works on other threads, so the test waits for the three closing lines before it
    // looks at anything. They are the answers of the three verifications, which come after the
    // registration.
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 8 2", "action 2 9 1", "action 2 10 1"}))
        << ::testing::PrintToString(run.recorder->lines());
    // The requests come from the transfer thread in order; each verification answers its own.
    EXPECT_EQ(run.recorder->only({"action 1"}),
              (std::vector<std::string>{"action 1 11 0", "action 1 8 2", "action 1 9 1",
                                        "action 1 10 1"}));
    // The sign-in, 11 in the list above, has no answering line here. The bundle and the two steps
    // after it have one each.
    EXPECT_EQ(run.recorder->only({"action 2"}),
              (std::vector<std::string>{"action 2 8 2", "action 2 9 1", "action 2 10 1"}));
    EXPECT_TRUE(run.recorder->only({"error"}).empty())
        << ::testing::PrintToString(run.recorder->lines());
    // The whole chain gets by with a single sign-in.
    EXPECT_EQ(service().account_logins(), 1);
    EXPECT_EQ(preference(morvanta::updater::kActivationModeKey), 2);
    EXPECT_EQ(preference(morvanta::updater::kAccountUrlKey), service().base_url());

    // Opens the container anew instead of asking the run, so what is checked is what the
    // registration stored.
    morvanta::platform::User user(morvanta::test::kContainer, "", 14);
    const auto film = user.film_storage()->get_profile("film-2", 0);
    ASSERT_TRUE(film) << film.error().message();
    EXPECT_EQ(film->caption, "Caption film-2");
    EXPECT_EQ(film->revision, 3);
    // Stored paths begin with a slash at the container's folder and do not hold the container's
    // own location.
    EXPECT_EQ(film->local_path, "/LUTs/film/film-2.mlut");
    EXPECT_EQ(film->file_size, 3u);
    EXPECT_TRUE(film->is_published);
    EXPECT_TRUE(user.print_storage()->get_profile("print-1", 0));
    const auto camera = user.camera_storage()->get_profile("cam-1", 0);
    ASSERT_TRUE(camera) << camera.error().message();
    EXPECT_EQ(camera->local_path, "/LUTs/camera/cam-1.clut");
    // The installation leaves neither its staging folder nor the downloaded file.
    for (const auto& entry : fs::directory_iterator(container_dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".bundle"));
    }
}

// A run that did not install a bundle leaves the container's mode alone; one that did sets it,
// so that the next start takes the bundle path.
TEST_F(BundlePathTest, ModeTwoIsWrittenOnlyOnceABundleIsInstalled) {
    serve(whole_bundle());
    {
        // Only the address is written and the mode is left unset, so a 2 found later must come
        // from the run itself. The block closes the holder before the run starts.
        morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
        ASSERT_FALSE(holder.set(service().base_url(), morvanta::updater::kAccountUrlKey).code);
    }
    // No kind in the mask: the profile service's sign-in, then nothing until the bundle request.
    auto run = start(0);
    // Waits for the answer to the sign-in first, so that the fault set next meets the bundle
    // request and nothing before it.
    ASSERT_TRUE(run.recorder->wait_for({"action 2 1 0"}));
    service().set_fault("/raw_profiles.mvsbundle",
                        Fault{Fault::Kind::reply, 500, "oops", "text/plain"});
    run.state->dispatch(morvanta::test::State::kind_bundle);
    ASSERT_TRUE(run.recorder->wait_for({"error 500 500 internal server error"}));
    // The download failed, so the mode must still be missing altogether and not merely differ from
    // 2.
    EXPECT_TRUE(preference(morvanta::updater::kActivationModeKey).is_null());

    service().clear_faults();
    // The same run is asked again, which also shows that a failed bundle does not end it.
    run.state->dispatch(morvanta::test::State::kind_bundle);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 8 2", "action 2 9 1", "action 2 10 1"}))
        << ::testing::PrintToString(run.recorder->lines());
    EXPECT_EQ(preference(morvanta::updater::kActivationModeKey), 2);
}

TEST_F(BundlePathTest, TheOverrideServesTheRunButThePreferencesKeepTheSetting) {
    serve(whole_bundle());
    // Has to differ from the service's own base address, or the last check could not tell which of
    // the two was kept.
    const std::string setting = "https://localhost:" + std::to_string(service().port());
    bundle_mode(setting);
    // Set before the run starts, so that the run finds it from its first request.
    setenv("error_value", service().base_url().c_str(), 1);
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 10 1"}))
        << ::testing::PrintToString(run.recorder->lines());
    EXPECT_EQ(preference(morvanta::updater::kAccountUrlKey), setting);
}

TEST_F(BundlePathTest, WhatTheInstallationPassesOverIsReportedAndTheRestRegistered) {
    auto entries = whole_bundle();
    // The name climbs out of the container. Such an entry is passed over and reported, while the
    // rest of the bundle is installed. A broken profile is treated differently: it has the whole
    // bundle refused.
    entries.push_back({Kind::file, "../escape.mlut", "x"});
    serve(entries);
    bundle_mode(service().base_url());
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 8 2", "action 2 9 1", "action 2 10 1"}))
        << ::testing::PrintToString(run.recorder->lines());
    const auto errors = run.recorder->only({"error"});
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("../escape.mlut: "), std::string::npos) << errors[0];
    // This is where the name would lead if it were followed from the container's folder.
    EXPECT_FALSE(fs::exists(container_dir().parent_path() / "escape.mlut"));
}

// The profiles of the container: every file of its LUT folders (references included) with its
// bytes, and the rows of the three kinds.
std::map<std::string, std::string> container_state(const fs::path& container) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(container / "LUTs")) {
        if (entry.is_regular_file()) {
            seen[fs::relative(entry.path(), container).generic_string()] = read(entry.path());
        }
    }
    morvanta::platform::User user(morvanta::test::kContainer, "", 14);
    // The two storages have different types, so both are cast to their common base to go through
    // one loop.
    for (const auto* storage :
         {static_cast<const morvanta::platform::ProfileStorage*>(user.film_storage()),
          static_cast<const morvanta::platform::ProfileStorage*>(user.print_storage())}) {
        for (const std::string& id : storage->get_profile_ids()) {
            const auto row = storage->get_profile(id, 0);
            // An id that is listed but cannot be read is kept as "?", so that a row going bad
            // between two snapshots shows up as a difference.
            seen["row " + id] = row ? std::to_string(row->revision) + row->local_path : "?";
        }
    }
    for (const auto& camera : user.camera_storage()->get_profiles()) {
        seen["row camera " + camera.id] = camera.local_path;
    }
    return seen;
}

// A bundle that holds a broken profile is refused whole: the profiles, rows and references the
// user had stay as they were, and the refusal names the entry.
TEST_F(BundlePathTest, AHostileBundleIsRefusedAndTheContainerStaysAsItWas) {
    serve(whole_bundle());
    bundle_mode(service().base_url());
    {
        // A good bundle goes in first, because the point is that existing profiles survive. The
        // block ends this run object before the next one starts.
        auto first = start(1);
        ASSERT_TRUE(first.recorder->wait_for({"action 2 8 2", "action 2 9 1", "action 2 10 1"}))
            << ::testing::PrintToString(first.recorder->lines());
    }
    using morvanta::tools::PackageKind;
    std::string camera_without_photo;
    {
        const fs::path path = m_folder / "packages" / "bare";
        const auto lut = morvanta::tools::encode_square_lut(morvanta::tools::identity_lut(4));
        // The only field is the id, so nothing in the package says whether it is for stills.
        morvanta::tools::write_package(path.string(), PackageKind::camera, {{"nsid", "cam-1"}},
                                       {lut}, morvanta::profile_key());
        camera_without_photo = read(path);
    }
    // Returns the whole bundle with some entries exchanged. An entry of the same name is removed
    // first, so the bundle never holds that name twice. With a new film-1.mlut there are still
    // nine entries, and the new one is the last.
    const auto with = [this](std::vector<BundleEntry> extra) {
        auto entries = whole_bundle();
        for (auto& entry : extra) {
            std::erase_if(entries, [&](const BundleEntry& e) { return e.name == entry.name; });
            entries.push_back(std::move(entry));
        }
        return entries;
    };
    const struct {
        const char* what;
        std::vector<BundleEntry> entries;
        const char* named;
    } cases[] = {
        {"a package that does not load",
         with({{Kind::file, "LUTs/film/film-1.mlut", "29 bytes of text, no package"}}),
         "LUTs/film/film-1.mlut: "},
        {"an empty package", with({{Kind::file, "LUTs/camera/cam-1.clut", ""}}),
         "LUTs/camera/cam-1.clut: "},
        {"empty references", with({{Kind::file, "LUTs/references.json", ""}}),
         "LUTs/references.json: the camera references are unreadable"},
        {"references that are no references",
         with({{Kind::file, "LUTs/references.json", R"({"camera_vendors":7})"}}),
         "LUTs/references.json: the camera references are unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.entries);
        // Taken afresh for each case and before the run starts, so a change is blamed on the case
        // that made it.
        const auto before = container_state(container_dir());
        auto run = start(1);
        // Polls up to 3000 times at 10 ms, about 30 seconds, since the wording after the prefix is
        // not known in full and wait_for is used here with whole lines.
        for (int i = 0; i < 3000 && run.recorder->only({"error"}).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto errors = run.recorder->only({"error"});
        // Exactly one error: a refusal is reported once, and not entry by entry.
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(run.recorder->lines());
        EXPECT_NE(errors[0].find(std::string("The bundle is refused: ") + c.named),
                  std::string::npos)
            << errors[0];
        // Stopped before the comparison, so the worker cannot still be changing files while they
        // are read.
        run.state->stop();
        EXPECT_EQ(container_state(container_dir()), before);
    }

    // A camera package that does not say whether it is for stills is, as a download stores it.
    serve(with({{Kind::file, "LUTs/camera/cam-1.clut", camera_without_photo}}));
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 10 1"}))
        << ::testing::PrintToString(run.recorder->lines());
    EXPECT_TRUE(run.recorder->only({"error"}).empty())
        << ::testing::PrintToString(run.recorder->lines());
    run.state->stop();
    morvanta::platform::User user(morvanta::test::kContainer, "", 14);
    const auto camera = user.camera_storage()->get_profile("cam-1", 0);
    ASSERT_TRUE(camera) << camera.error().message();
    // A missing field counts as enabled, so the camera stays usable for photos.
    EXPECT_TRUE(camera->is_photo_enabled);
}

TEST_F(BundlePathTest, EveryStopOfTheChainSaysWhy) {
    const struct {
        const char* what;
        // Breaks one link of the chain. It runs after the loop has restored a working set-up, so
        // each function changes only what its case is about.
        std::function<void(morvanta::tools::ProfileService&, const fs::path&)> arrange;
        // The beginning of the expected line. Matching only a prefix leaves room for parts that
        // vary, such as the port or the archive reader's own message.
        std::string error;
    } cases[] = {
        {"no address",
         [](auto&, const fs::path& container) {
             morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
             holder.set(nullptr, morvanta::updater::kAccountUrlKey);
             (void)container;
         },
         "error 400 No account service address"},
        // The account token would go in clear to the host behind the user information.
        {"an address hiding another host",
         [](auto& service, const fs::path&) {
             morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
             const std::string base = service.base_url();
             holder.set("http://127.0.0.1:x@192.0.2.2:" + base.substr(base.rfind(':') + 1),
                        morvanta::updater::kAccountUrlKey);
         },
         "error 400 Refused service address: http://127.0.0.1:x@192.0.2.2:"},
        {"sign-in refused",
         [](auto& service, const fs::path&) {
             // The service answers 404 here, but the expected line says 403: a sign-in that fails
             // is reported as a refusal and not with the reply's own status.
             service.set_fault("/api/client/v1/login",
                               Fault{Fault::Kind::not_found, 404, "", "text/plain"});
         },
         "error 403 "},
        {"forbidden",
         [](auto& service, const fs::path&) {
             service.set_fault("/raw_profiles.mvsbundle",
                               Fault{Fault::Kind::reply, 403, "no", "text/plain"});
         },
         "error 403 403 forbidden"},
        {"missing bundle", [](auto& service, const fs::path&) { service.set_bundle_file(""); },
         "error 404 404 not found"},
        {"server error",
         [](auto& service, const fs::path&) {
             service.set_fault("/raw_profiles.mvsbundle",
                               Fault{Fault::Kind::reply, 500, "oops", "text/plain"});
         },
         "error 500 500 internal server error"},
        {"not an archive",
         [](auto& service, const fs::path& folder) {
             // The temporary stream closes at the end of this statement, so the page is completely
             // on disk before it is served.
             std::ofstream(folder / "page.html") << "<html>Service unavailable</html>";
             service.set_bundle_file((folder / "page.html").string());
         },
         "error 400 Error opening archive: "},
        {"no references",
         [film = package(morvanta::tools::PackageKind::film, "x")](auto& service,
                                                                   const fs::path& folder) {
             // The film itself is good. The bundle is refused only because the references are not
             // in it.
             auto entries = std::vector<BundleEntry>{{Kind::file, "LUTs/film/x.mlut", film}};
             morvanta::tools::write_bundle((folder / "norefs.mvsbundle").string(), entries);
             service.set_bundle_file((folder / "norefs.mvsbundle").string());
         },
         "error 400 The bundle is refused: LUTs/references.json is missing"},
    };
    serve(whole_bundle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults, bundle file and address are put back for each case, because the arrange
        // functions change all three and the service is the same throughout. This has to come
        // before arrange, or it would undo the case.
        service().clear_faults();
        service().set_bundle_file((m_folder / "served.mvsbundle").string());
        bundle_mode(service().base_url());
        c.arrange(service(), m_folder);
        auto run = start(1);
        bool seen = false;
        for (int i = 0; i < 3000 && !seen; ++i) {
            for (const auto& line : run.recorder->only({"error"})) {
                // Lines of other errors are tolerated. One that begins as expected is enough.
                seen = seen || line.starts_with(c.error);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(seen) << ::testing::PrintToString(run.recorder->lines());
        run.state->stop();
        // The run never gets past the sign-in step: no bundle was announced as fetched and no
        // verification began. The line is there even without an address, so it is sent before the
        // address is checked. Stopping first ensures that no later line can still arrive.
        EXPECT_EQ(run.recorder->only({"action"}), std::vector<std::string>{"action 1 11 0"});
    }
}

// The account sign-in waits on the worker: a stop must end it rather than wait for its reply.
TEST_F(BundlePathTest, AStopDuringTheAccountSignInEndsItInsteadOfWaitingForIt) {
    serve(whole_bundle());
    bundle_mode(service().base_url());
    service().set_fault("/api/client/v1/login", Fault{Fault::Kind::stall});
    auto run = start(1);
    bool asked = false;
    // Waits until the sign-in has reached the service. Stopping earlier could end the run before
    // there was a request to interrupt.
    for (int i = 0; i < 3000 && !asked; ++i) {
        asked = service().account_logins() > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(asked);
    // The stop runs on a thread of its own, so that this one can measure how long it takes.
    auto stopping = std::async(std::launch::async, [&run] { run.state->stop(); });
    // The service holds the reply for 30 s: a stop that waits for the sign-in is still waiting.
    const bool prompt = stopping.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!prompt) {
        // Frees a stop that is stuck on the held reply, so that the wait below ends and the test
        // fails with its message instead of hanging.
        service().stop();
    }
    stopping.wait();
    EXPECT_TRUE(prompt) << "the stop waited for the sign-in in flight";
    // A sign-in ended by a stop is no failure, so nothing goes out on the error subject.
    EXPECT_TRUE(run.recorder->only({"error"}).empty());
}

} // namespace
