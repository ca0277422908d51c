// A growable in-memory byte stream with one position, used to carry records
// between threads and to read header text line by line.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

class MemoryFile {
  public:
    // Writes the bytes of each text at the position, overwriting and extending.
    bool WriteText(std::string_view t);
    void SeekToStart() { pos_ = 0; }

    // The next line without its LF and without one trailing CR. A 0x00 or
    // 0x1A byte also ends a line; it is stepped over so that a loop reading
    // until AtEnd(false) always finishes.
    Text ReadLine();
    bool AtEnd(bool terminatorIsEnd = false) const;

    // Each value as a 4-byte little-endian length and its bytes.
    bool WriteData(const std::vector<Bytes>& values);
    bool WriteData(const Bytes& value) { return WriteData(std::vector<Bytes>{value}); }
    // Reads exactly values.size() items. When the data runs out (or a length
    // field points past it) the position returns to where the read began and
    // the result is false; items read before that keep their new values.
    bool ReadData(std::vector<Bytes>& values);

    std::size_t Position() const { return pos_; }
    std::size_t Length() const { return data_.size(); }

  private:
    void Write(std::string_view bytes);

    std::string data_;
    std::size_t pos_ = 0;
};

}  // namespace lunvexa
