/*
 * Keeps the installed source in one atomic pointer, so swapping and reading it need no lock; it
 * owns nothing.
 */
#include "core/states/film_resource_source.h"

#include <atomic>

namespace morvanta::states {

namespace {
std::atomic<const FilmResourceSource*> g_source{nullptr};
} // namespace

const FilmResourceSource* install_film_resource_source(const FilmResourceSource* source) {
    return g_source.exchange(source);
}

const FilmResourceSource* film_resource_source() {
    return g_source.load();
}

} // namespace morvanta::states
