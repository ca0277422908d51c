#include "foundation/memory_file.h"

#include <cstdint>

namespace lunvexa {

void MemoryFile::Write(std::string_view bytes) {
    if (pos_ + bytes.size() > data_.size()) data_.resize(pos_ + bytes.size());
    data_.replace(pos_, bytes.size(), bytes);
    pos_ += bytes.size();
}

bool MemoryFile::WriteText(std::string_view t) {
    Write(t);
    return true;
}

Text MemoryFile::ReadLine() {
    const std::size_t begin = pos_;
    std::size_t i = pos_;
    while (i < data_.size()) {
        unsigned char c = static_cast<unsigned char>(data_[i]);
        if (c == 0x0A || c == 0x00 || c == 0x1A) break;
        i += IsLeadByte(c) && i + 1 < data_.size() ? 2 : 1;
    }
    Text line = data_.substr(begin, i - begin);
    // Every terminator is consumed, 0x00 and 0x1A included: leaving the
    // position on them would make a reader looping until AtEnd spin for ever.
    pos_ = i < data_.size() ? i + 1 : data_.size();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool MemoryFile::AtEnd(bool terminatorIsEnd) const {
    if (pos_ >= data_.size()) return true;
    char c = data_[pos_];
    return terminatorIsEnd && (c == '\0' || c == '\x1A');
}

bool MemoryFile::WriteData(const std::vector<Bytes>& values) {
    for (const Bytes& v : values) {
        const auto n = static_cast<std::uint32_t>(v.size());
        const char length[4] = {static_cast<char>(n), static_cast<char>(n >> 8),
                                static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
        Write(std::string_view(length, 4));
        Write(v);
    }
    return true;
}

bool MemoryFile::ReadData(std::vector<Bytes>& values) {
    const std::size_t begin = pos_;
    for (Bytes& v : values) {
        if (data_.size() - pos_ < 4) {
            pos_ = begin;
            return false;
        }
        std::uint32_t n = 0;
        for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(data_[pos_ + k]);
        // The length is checked against what is there before anything is
        // allocated, so a hostile length costs nothing.
        if (n > data_.size() - pos_ - 4) {
            pos_ = begin;
            return false;
        }
        v.assign(data_, pos_ + 4, n);
        pos_ += 4 + n;
    }
    return true;
}

}  // namespace lunvexa
