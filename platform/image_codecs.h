// OpenCV's image codecs, loaded into the program from a module of their own by the first call
// that needs them: linked in, their libraries (over a hundred, through the raster and document
// formats the codecs can read) made every start of the program wait a tenth of a second before
// main, and a background load of them held the dynamic loader's lock while the program's own
// start-up needed it. They behave as OpenCV's functions of the same names, exceptions included;
// where the module cannot be loaded (said once on stderr), nothing decodes or encodes. Any
// thread: concurrent first calls wait for the one load, which also builds OpenCV's list of
// codecs (built unguarded at its first use otherwise).
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace morvanta::platform {

// An 8-bit RGB or RGBA PNG decoded unchanged is read by libpng without the module, as OpenCV's
// decoder gives it (BGR or BGRA); everything else goes to the module.
cv::Mat imdecode(const cv::Mat& encoded, int flags);
bool imencode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded,
              const std::vector<int>& options = {});
bool have_image_reader(const std::string& path);
bool have_image_writer(const std::string& extension);

// Whether the codecs' module is loaded and answers; loads it when it was not.
bool image_codecs_loaded();

} // namespace morvanta::platform
