// The camera update manager against the local profile service: the references written before
// the compare, the camera rules of the compare, and the rows of a download.
#include "tests/updater/engine/download_recorder.h"
#include "tests/updater/engine/service_fixture.h"
#include "updater/engine/camera_updates_manager.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using morvanta::camera::ProfileInfo;
using morvanta::test::DownloadRecorder;
using nlohmann::json;

json listed_camera(const std::string& id, int revision, bool published, bool photo = true) {
    return {{"id", id},
            {"caption", "Camera " + id},
            {"vendor_id", "v"},
            {"model_id", "m"},
            {"format_id", "f"},
            {"revision", revision},
            {"is_published", published},
            {"is_photo_enabled", photo},
            {"file", id + ".clut"}};
}

class CameraManagerTest : public morvanta::test::ServiceTest {
protected:
    void TearDown() override {
        unsetenv("MORVANTA_TEST_MODE_PROFILES");
        ServiceTest::TearDown();
    }

    std::unique_ptr<morvanta::camera::UpdatesManager> manager() {
        auto made = std::make_unique<morvanta::camera::UpdatesManager>(
            service().rpc_url(), morvanta::test::kContainer, morvanta::test::kKeyText,
            "StockUpdater", "second-id", 60);
        made->set_ca_file(ca_file());
        return made;
    }

    static std::vector<std::pair<std::string, bool>> queue(const std::vector<ProfileInfo>& list) {
        std::vector<std::pair<std::string, bool>> out;
        for (const ProfileInfo& p : list) {
            out.emplace_back(p.id, p.is_published);
        }
        return out;
    }
};

TEST_F(CameraManagerTest, TheCompareFollowsTheCameraRules) {
    enum Queue { skipped, queued_published, queued_unpublished };
    const struct {
        const char* id;
        int stored_revision; // 0: no row
        bool stored_published;
        bool file;
        int listed_revision;
        bool listed_published;
        Queue normal;
        Queue test_mode;
    } cases[] = {
        {"new", 0, false, false, 2, true, queued_published, queued_published},
        // Unlike films, an unpublished camera that is not stored is not taken.
        {"new-unpublished", 0, false, false, 2, false, skipped, queued_published},
        // An unpublished row is not found outside test mode, so it counts as not stored.
        {"stored-unpublished", 2, false, true, 2, false, skipped, queued_published},
        {"stored-unpublished-now-listed", 2, false, true, 2, true, queued_published,
         queued_published},
        {"clut-missing", 2, true, false, 2, true, queued_published, queued_published},
        {"newer", 1, true, true, 2, true, queued_published, queued_published},
        {"unpublished-now", 2, true, true, 2, false, queued_unpublished, queued_published},
        {"unchanged", 2, true, true, 2, true, skipped, skipped},
    };
    json list = json::array({listed_camera("video-only", 2, true, false)});
    for (const auto& c : cases) {
        list.push_back(listed_camera(c.id, c.listed_revision, c.listed_published));
    }
    m_catalogue["camera"] = list;
    auto cameras = manager();
    auto& user = cameras->user();
    fs::create_directories(user.camera_luts_dir(false));
    for (const auto& c : cases) {
        if (c.stored_revision == 0) {
            continue;
        }
        ProfileInfo row =
            ProfileInfo::from_json(listed_camera(c.id, c.stored_revision, c.stored_published));
        ASSERT_FALSE(user.camera_storage()->update(row).code) << c.id;
        if (c.file) {
            std::ofstream(user.camera_lut_file(c.id, false)) << "stored";
        }
    }
    const auto expected = [&](bool test_mode) {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& c : cases) {
            const Queue q = test_mode ? c.test_mode : c.normal;
            if (q != skipped) {
                out.emplace_back(c.id, q == queued_published);
            }
        }
        return out;
    };
    EXPECT_EQ(queue(value(cameras->check_updates())), expected(false));
    setenv("MORVANTA_TEST_MODE_PROFILES", "", 1);
    auto test_cameras = manager();
    EXPECT_EQ(queue(value(test_cameras->check_updates(false))), expected(true));
}

TEST_F(CameraManagerTest, ADownloadWritesRowsAndPublishesTheirVendor) {
    m_catalogue["camera"] =
        json::array({listed_camera("cam-1", 1, true), listed_camera("cam-2", 1, true)});
    auto cameras = manager();
    ASSERT_EQ(value(cameras->check_updates()).size(), 2u);
    DownloadRecorder recorder;
    cameras->update(recorder.callbacks());
    ASSERT_TRUE(recorder.wait_complete());

    auto& user = cameras->user();
    std::vector<std::string> lines = recorder.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"begin cam-1", "progress",
                                               "done cam-1 " + user.camera_lut_file("cam-1", true),
                                               "begin cam-2", "progress",
                                               "done cam-2 " + user.camera_lut_file("cam-2", true),
                                               "complete"}));
    const auto stored = user.camera_storage()->get_profile("cam-2", 1110);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->local_path, user.camera_lut_file("cam-2", true));
    EXPECT_EQ(stored->vendor_id, "v");
    SQLite::Database db(user.camera_storage()->database_path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet(R"(SELECT "is_published" FROM "vendors" WHERE "id" = 'v')").getInt(),
              1);
    EXPECT_TRUE(value(cameras->check_updates(false)).empty());
}

TEST_F(CameraManagerTest, AReferencesFailureRejectsTheCheckBeforeTheList) {
    m_catalogue["camera"] = json::array({listed_camera("cam-1", 1, true)});
    auto cameras = manager();
    ASSERT_FALSE(value(cameras->check_updates()).empty());
    {
        SQLite::Database db(cameras->user().camera_storage()->database_path(),
                            SQLite::OPEN_READWRITE);
        db.exec(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "vendors")"
                R"( BEGIN SELECT RAISE(ABORT, 'vendors refused'); END)");
    }
    service().clear_received();
    const morvanta::Error error = rejection(cameras->check_updates());
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_NE(error.message().find("vendors refused"), std::string::npos) << error.message();
    const std::vector<std::string> methods = service().received_methods();
    EXPECT_EQ(std::ranges::count(methods, "get-camera-profile-list"), 0);
    EXPECT_EQ(std::ranges::count(methods, "get-camera-references"), 1);
    // The earlier queue stands.
    EXPECT_EQ(cameras->updates().size(), 1u);
}

} // namespace
