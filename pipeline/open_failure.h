// Why a file that was opened gave no picture, in words for the person who opened it.
#pragma once

#include <string>

// "<name> cannot be opened: " and the reason: the file does not exist, cannot be read, is not an
// image, or is an image that is damaged or incomplete (a decoder knows its kind but could not
// decode it).
std::string openFailureMessage(const std::string& path);
