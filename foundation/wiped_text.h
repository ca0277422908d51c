// Memory that held a secret (a pasted login cookie, a secret file's text) is
// overwritten before it goes back, with the system's own wipe, which the
// compiler may not drop as it may drop a plain loop whose result nobody reads.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/text.h"

namespace lunvexa {

void WipeBytes(void* data, std::size_t size) noexcept;

// Every byte the string holds and may hold, then empty; its buffer stays.
template <typename Char>
void Wipe(std::basic_string<Char>& text) noexcept {
    text.resize(text.capacity());  // within the capacity: no new buffer, so no stray copy
    WipeBytes(text.data(), text.size() * sizeof(Char));
    text.clear();
}

// Bytes read in blocks on their way into a WipedText, wiped when the block
// goes out of scope, whichever way it leaves.
template <std::size_t Size>
struct WipedBlock {
    char bytes[Size];
    WipedBlock() = default;
    WipedBlock(const WipedBlock&) = delete;
    WipedBlock& operator=(const WipedBlock&) = delete;
    ~WipedBlock() { WipeBytes(bytes, Size); }
};

// A Text that is wiped when it goes away or is given up; a move leaves no
// copy behind in the one it came from.
class WipedText {
  public:
    WipedText() = default;
    explicit WipedText(Text&& text) noexcept { Take(text); }
    WipedText(WipedText&& other) noexcept { Take(other.text_); }
    WipedText& operator=(WipedText&& other) noexcept {
        if (this != &other) {
            Wipe(text_);
            Take(other.text_);
        }
        return *this;
    }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { Wipe(text_); }

    const Text& get() const noexcept { return text_; }
    Text& get() noexcept { return text_; }

  private:
    void Take(Text& source) noexcept {
        text_.swap(source);
        Wipe(source);  // a short string's bytes stay in its own buffer after a swap
    }

    Text text_;
};

}  // namespace lunvexa
