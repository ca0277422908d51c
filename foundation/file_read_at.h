// Reading back part of a file the program holds open, at any offset, without
// moving a position another reader of the same handle relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {

// Up to count bytes from offset: fewer at the file's end, none when it
// cannot be read there.
Bytes ReadFileAt(const UniqueFile& file, std::uint64_t offset, std::size_t count);

}  // namespace lunvexa
