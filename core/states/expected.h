// The result type of routines that yield a value: the value, or the Error that stopped it.
// value() on an error throws std::bad_expected_access<Error>, which carries the Error.
#pragma once

#include "core/states/error.h"

#include <expected>

namespace morvanta {

template <class T>
using expected = std::expected<T, Error>;

using unexpected = std::unexpected<Error>;

} // namespace morvanta
