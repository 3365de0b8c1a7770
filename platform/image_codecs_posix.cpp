#include "platform/image_codecs.h"
#include "platform/image_codecs_table.h"

#include <dlfcn.h>

#include <cstdio>

namespace morvanta::platform {

namespace {

// Loaded once, by the first caller; the others wait for it. Never unloaded.
const ImageCodecsTable* codecs() {
    static const ImageCodecsTable* const table = []() -> const ImageCodecsTable* {
        void* module = dlopen(MORVANTA_IMAGE_CODECS_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "The image codecs could not be loaded: %s\n", dlerror());
            return nullptr;
        }
        using Entry = const ImageCodecsTable* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, kImageCodecsEntry));
        const ImageCodecsTable* const made = entry ? entry() : nullptr;
        if (!made || made->version != kImageCodecsTableVersion || !made->decode || !made->encode ||
            !made->have_reader || !made->have_writer) {
            std::fprintf(stderr, "The image codecs' module %s is not this program's\n",
                         MORVANTA_IMAGE_CODECS_MODULE);
            return nullptr;
        }
        // OpenCV builds its list of codecs at their first use, unguarded: built here, under the
        // load's own guard, no two threads' first decodes race for it.
        made->have_writer(".png");
        return made;
    }();
    return table;
}

} // namespace

cv::Mat imdecode(const cv::Mat& encoded, int flags) {
    const ImageCodecsTable* const table = codecs();
    return table ? table->decode(encoded, flags) : cv::Mat();
}

bool imencode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded,
              const std::vector<int>& options) {
    const ImageCodecsTable* const table = codecs();
    return table && table->encode(extension, image, encoded, options);
}

bool have_image_reader(const std::string& path) {
    const ImageCodecsTable* const table = codecs();
    return table && table->have_reader(path);
}

bool have_image_writer(const std::string& extension) {
    const ImageCodecsTable* const table = codecs();
    return table && table->have_writer(extension);
}

bool image_codecs_loaded() {
    return codecs() != nullptr;
}

} // namespace morvanta::platform
