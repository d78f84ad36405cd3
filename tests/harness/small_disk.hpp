// A file alone on a small file system of its own, to fill.
#pragma once

#include "descriptors.hpp"
#include "skips.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace test {

// A new, empty file alone on a file system of `size` bytes (a tmpfs, in a
// mount namespace of its own that is gone once the file is open, so that
// nothing is left mounted whatever becomes of the test). Nothing, with
// the reason in `why_not`, where this machine lets no mount be made.
std::optional<Fd> file_on_small_disk(std::size_t size, Reason& why_not);

}  // namespace test
