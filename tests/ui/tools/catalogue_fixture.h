// The panel fixture over a film catalogue of its own: films and print media written to the
// test's container with the profile storages, loaded as the editor loads them at start-up.
#pragma once

#include "platform/core_assets_manager.h"
#include "platform/profile_storage.h"
#include "tests/ui/tools/panel_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::test {

struct StoredProfile {
    std::string id;
    std::string caption;
    // What the catalogue groups films by ("negative", "slide", "bw" ...).
    std::string tags;
};

class CataloguePanels : public Panels {
protected:
    static constexpr const char* kContainer = "panels-test";

    void SetUp() override {
        Panels::SetUp();
        platform::print_media_registry().rebuild();
        // Empty databases first: the catalogue opens them read-only.
        std::filesystem::create_directories(container());
        platform::film::ProfileStorage films(container().string(), false);
        platform::print::ProfileStorage media(container().string(), false);
        m_catalogue = std::make_unique<platform::CoreAssetsManager>(kContainer);
    }
    void TearDown() override {
        Panels::TearDown();
        m_catalogue.reset();
        platform::print_media_registry().rebuild();
    }

    ToolServices services() override {
        return {*m_edits, *m_ui, *m_catalogue, morvanta::test::testIccProfiles()};
    }

    std::filesystem::path container() const { return m_root / "morvanta" / kContainer; }

    // Adds the profiles to the databases and reloads the catalogue, which publishes them.
    void store(const std::vector<StoredProfile>& films, const std::vector<StoredProfile>& media) {
        {
            platform::film::ProfileStorage filmStorage(container().string(), false);
            write(filmStorage, films, "film");
            platform::print::ProfileStorage printStorage(container().string(), false);
            write(printStorage, media, "print");
        }
        m_catalogue->reload();
    }

    std::unique_ptr<platform::CoreAssetsManager> m_catalogue;

private:
    void write(platform::ProfileStorage& storage, const std::vector<StoredProfile>& rows,
               const std::string& kind) const {
        for (const StoredProfile& row : rows) {
            // A row whose package cannot be read is no longer listed after a writable open.
            const std::filesystem::path package = container() / "LUTs" / kind / (row.id + ".mlut");
            std::filesystem::create_directories(package.parent_path());
            std::ofstream(package, std::ios::binary) << "mlut";
            platform::FilmProfileRecord record;
            record.id = row.id;
            record.caption = row.caption;
            record.tags = row.tags;
            record.revision = 1;
            record.local_path = "\\LUTs\\" + kind + "\\" + row.id + ".mlut";
            record.author = "test";
            record.maintainer = "test";
            record.url = "https://profiles.invalid/" + row.id;
            record.is_published = true;
            ASSERT_FALSE(storage.update(record, true).code) << row.id;
        }
    }
};

} // namespace morvanta::test
