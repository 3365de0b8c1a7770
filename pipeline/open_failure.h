// Why a file that was opened gave no picture, in words for the person who opened it.
#pragma once

#include <string>

// "<name> cannot be opened: " and the reason: the file does not exist, cannot be read, is not an
// image, or is an image that is damaged or incomplete (a decoder knows its kind but could not
// decode it).
// `decoderReason`, when the loader gave one, says more than the kind alone ("The image is too
// large to open: ...") and replaces it for a file that exists and can be read.
std::string openFailureMessage(const std::string& path, const std::string& decoderReason = {});
