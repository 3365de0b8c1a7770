// A profile catalogue for preset tests: a container folder of its own, film profiles by id with
// their captions and film types, and the state binding of the platform library over it.
#pragma once

#include "core/states/hash.h"
#include "core/states/print_media_registry.h"
#include "platform/core_assets_manager.h"
#include "presets/preset_catalog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace morvanta::test {

struct TestFilm {
    std::string caption;
    std::string type;
};

class TestCatalog final : public PresetCatalog, public states::ProfileCatalog {
public:
    explicit TestCatalog(std::filesystem::path container)
        : m_container(std::move(container)) {}

    // Tests fill this directly. An entry alone puts no file in the container; addPackage() does
    // that, so a film can be listed while its package is absent.
    std::map<std::string, TestFilm> films;

    // A package file for the film inside the container.
    void addPackage(const std::string& id) {
        // The folders may exist already; create_directories() then changes nothing. The temporary
        // stream closes at the end of the next statement, so the file is complete when the method
        // returns.
        std::filesystem::create_directories(m_container / "LUTs" / "film");
        std::ofstream(m_container / "LUTs" / "film" / (id + ".mlut")) << "package";
    }

    std::string film_caption_by_id(const std::string& id) const override {
        const auto found = films.find(id);
        return found == films.end() ? std::string() : found->second.caption;
    }
    std::string print_caption_by_id(const std::string& id) const override {
        for (const auto& entry : print_media()) {
            if (entry.id == id) {
                return entry.caption;
            }
        }
        return {};
    }
    std::string find_film_type(const std::string& id) const override {
        const auto found = films.find(id);
        return found == films.end() ? std::string() : found->second.type;
    }
    // An id already in the state wins over the caption. The loop does not stop at a match, so of
    // two films with the same caption the one with the greater id stays; without a match the id
    // remains empty.
    void resolve_profile_ids(State& state, const std::string& film_caption,
                             const std::string&) const override {
        if (!state.film.profile.id.empty()) {
            return;
        }
        for (const auto& [id, film] : films) {
            if (film.caption == film_caption) {
                state.film.profile.id = id;
            }
        }
    }
    void bind_profiles(State& state) const override {
        platform::CoreAssetsManager::bind_profiles(*this, state);
    }
    State default_state() const override {
        State state;
        make_default_state(state, *this);
        return state;
    }

    std::string container_dir() const override { return m_container.string(); }
    std::string film_luts_cache_dir() const override {
        return (m_container / "LUTs" / "film" / "cache").string();
    }
    std::string print_luts_cache_dir() const override {
        return (m_container / "LUTs" / "print" / "cache").string();
    }
    std::string camera_luts_cache_dir() const override {
        return (m_container / "LUTs" / "camera" / "cache").string();
    }
    std::string camera_package(const std::string& id) const override {
        return "/LUTs/camera/" + fnv1a_64_decimal(id) + ".clut";
    }
    expected<states::StoredProfile> get_film_profile(const std::string& id) const override {
        if (!films.contains(id)) {
            return unexpected(Error(ErrorCode::not_found, id));
        }
        // The path is relative to the container and written with backslashes, which
        // check_package() turns into slashes. For the id "a" it names the file that
        // addPackage("a") writes.
        return states::StoredProfile{id, "\\LUTs\\film\\" + id + ".mlut"};
    }
    std::vector<states::PrintMediaEntry> print_media() const override {
        return states::PrintMediaRegistry().list();
    }
    Error check_package(const std::string& local_path) const override {
        std::string relative = local_path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Joined as strings because the relative path begins with a slash: the path operator /
        // would take it as absolute and drop the container. weakly_canonical() resolves links and
        // ".." and accepts a path whose end does not exist.
        const auto path = std::filesystem::weakly_canonical(m_container.string() + relative);
        const auto root = std::filesystem::weakly_canonical(m_container);
        // The added slash keeps a sibling folder out: with the root /tmp/a, /tmp/ab/x begins with
        // "/tmp/a" but not with "/tmp/a/".
        const bool inside = path.string().rfind(root.string() + "/", 0) == 0;
        return inside && std::filesystem::is_regular_file(path)
                   ? Error()
                   : Error(ErrorCode::file_access_failed, local_path);
    }

private:
    std::filesystem::path m_container;
};

} // namespace morvanta::test
