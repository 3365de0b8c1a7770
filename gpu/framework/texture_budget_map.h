// A map of prepared GPU textures that holds at most a given number of bytes: storing an entry
// drops the least recently used others until the rest fits. The entry just stored always stays,
// so a render never fails because the cache is full. No lock: the owner serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace morvanta {

// The budget of each texture cache unless a setting gives another.
inline constexpr std::size_t kDefaultTextureCacheBytes = std::size_t{512} << 20;

template <class Key, class Value>
class TextureBudgetMap {
public:
    explicit TextureBudgetMap(std::size_t budget = kDefaultTextureCacheBytes)
        : m_budget(budget) {}

    // The stored value, now the most recently used.
    std::optional<Value> find(const Key& key) {
        const auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            return std::nullopt;
        }
        found->second.used = ++m_clock;
        return found->second.value;
    }

    // Whether the key is stored, without counting as a use.
    bool contains(const Key& key) const { return m_entries.contains(key); }

    // Stores (or replaces) the value of `bytes` bytes and returns it.
    const Value& insert(const Key& key, Value value, std::size_t bytes) {
        auto [at, added] = m_entries.try_emplace(key);
        if (!added) {
            m_bytes -= at->second.bytes;
        }
        at->second = Entry{std::move(value), bytes, ++m_clock};
        m_bytes += bytes;
        trim(&at->first);
        return at->second.value;
    }

    void set_budget(std::size_t budget) {
        m_budget = budget;
        trim(nullptr);
    }
    std::size_t budget() const { return m_budget; }
    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_entries.size(); }
    void clear() {
        m_entries.clear();
        m_bytes = 0;
    }

private:
    struct Entry {
        Value value{};
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };

    void trim(const Key* keep) {
        while (m_bytes > m_budget) {
            auto oldest = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if ((keep == nullptr || it->first != *keep) &&
                    (oldest == m_entries.end() || it->second.used < oldest->second.used)) {
                    oldest = it;
                }
            }
            if (oldest == m_entries.end()) {
                return;
            }
            m_bytes -= oldest->second.bytes;
            m_entries.erase(oldest);
        }
    }

    std::map<Key, Entry> m_entries;
    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::uint64_t m_clock = 0;
};

} // namespace morvanta
