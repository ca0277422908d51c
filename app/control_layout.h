// The main window's design: its size and the twelve controls with their
// geometry, texts and settings, shared by both toolkits.
#pragma once

#include <array>
#include <cstdint>

#include "app/controls.h"

namespace lunvexa {

inline constexpr const char* kWindowCaption = "Lunvexa";
inline constexpr int kWindowWidth = 392;  // frame included
inline constexpr int kWindowHeight = 309;

enum class ControlKind { EditBox, Label, Button, Timer, TransLabel, ProcessBar };

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ControlDesign {
    Control control;
    ControlKind kind;
    int left, top, width, height;  // client coordinates
    const char* text;
    bool multiline = false;
    bool verticalScrollBar = false;
    bool tabStop = false;
    bool redOnFace = false;  // red text on the button face instead of black on white
};

inline constexpr int kProgressMaximum = 100;
inline constexpr int kProgressStoredMaximum = 32767;
inline constexpr Rgb kRed{255, 0, 0};

extern const char* const kUpdateNote;

// In the order of creation, which is also the Tab order.
extern const std::array<ControlDesign, 12> kControlDesigns;

const ControlDesign& DesignOf(Control c);
inline int ControlIndex(Control c) { return static_cast<int>(c); }

}  // namespace lunvexa
