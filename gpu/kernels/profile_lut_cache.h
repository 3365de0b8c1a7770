// The process-wide caches of GPU profile objects (camera and film profiles), keyed by everything
// a built profile depends on, the package file's size and modification time included, so a
// package replaced on disk is read again. Any thread; a key is built once at a time, and other
// keys are looked up and built meanwhile.
#pragma once

#include "core/states/color_space.h"
#include "core/states/expected.h"
#include "gpu/opencl/impl_command.h"
#include "platform/utils.h"

#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace morvanta {

// The whole tuple is compared, so two inputs never share an entry by an accident of hashing.
struct ProfileCacheKey {
    std::string package_path;
    utils::FileStamp package_stamp;
    std::string space_id;
    std::int32_t space_type = 0;
    std::int32_t direction = 0;
    // The queue's context: every queue of it reads the same device LUTs.
    std::uintptr_t context = 0;

    friend auto operator<=>(const ProfileCacheKey&, const ProfileCacheKey&) = default;

    static ProfileCacheKey make(const std::string& package_path,
                                const utils::FileStamp& package_stamp,
                                const states::ColorSpace& space, std::int32_t direction,
                                const void* command_queue) {
        return {package_path, package_stamp,
                space.id,     static_cast<std::int32_t>(space.type),
                direction,    reinterpret_cast<std::uintptr_t>(impl::queue_context(command_queue))};
    }
};

template <class Profile>
class ProfileLutCache {
public:
    using Builder = std::function<std::shared_ptr<Profile>()>;

    // The stored profile for the key; else the builder's, stored when it is not null. One key is
    // built by one thread at a time (a second caller waits and takes the result), while lookups
    // and builds of other keys go on: the cache's lock is never held through a build. Storing a
    // package's profile drops those of its earlier versions (other size or time).
    std::shared_ptr<Profile> find_or_build(const ProfileCacheKey& key, const Builder& build) {
        std::shared_ptr<std::mutex> building;
        {
            const std::scoped_lock guard(m_lock);
            if (const auto found = m_profiles.find(key); found != m_profiles.end()) {
                return found->second;
            }
            auto& slot = m_building[key];
            if (!slot) {
                slot = std::make_shared<std::mutex>();
            }
            building = slot;
        }
        const std::scoped_lock one_build(*building);
        {
            const std::scoped_lock guard(m_lock);
            if (const auto found = m_profiles.find(key); found != m_profiles.end()) {
                return found->second;
            }
        }
        std::shared_ptr<Profile> profile = build();
        const std::scoped_lock guard(m_lock);
        if (profile) {
            std::erase_if(m_profiles, [&key](const auto& entry) {
                return entry.first.package_path == key.package_path &&
                       entry.first.package_stamp != key.package_stamp;
            });
            m_profiles.emplace(key, profile);
        }
        if (const auto slot = m_building.find(key);
            slot != m_building.end() && slot->second == building) {
            m_building.erase(slot);
        }
        return profile;
    }

    // The profile of the package at `package_path`: null when the path is empty or absent, or
    // when `read` (-> expected payload) or `make` (payload -> profile, null on failure) fails.
    // Failures are not stored, so a later call tries again.
    template <class Read, class Make>
    std::shared_ptr<Profile> load(const std::string& package_path, const states::ColorSpace& space,
                                  std::int32_t direction, const void* command_queue, Read read,
                                  Make make) {
        const std::optional<utils::FileStamp> stamp =
            package_path.empty() ? std::nullopt : utils::file_stamp(package_path);
        if (!stamp) {
            return nullptr;
        }
        return find_or_build(
            ProfileCacheKey::make(package_path, *stamp, space, direction, command_queue),
            [&]() -> std::shared_ptr<Profile> {
                decltype(read()) payload;
                try {
                    payload = read();
                } catch (const std::exception&) {
                    return nullptr;
                }
                if (!payload) {
                    return nullptr;
                }
                return make(*payload);
            });
    }

    std::size_t size() const {
        const std::scoped_lock guard(m_lock);
        return m_profiles.size();
    }

private:
    mutable std::mutex m_lock;
    std::map<ProfileCacheKey, std::shared_ptr<Profile>> m_profiles;
    // The keys being built, each with the lock its one builder holds.
    std::map<ProfileCacheKey, std::shared_ptr<std::mutex>> m_building;
};

} // namespace morvanta
