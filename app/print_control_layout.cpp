// Writes the main window's control rectangles as text, one control a line:
// "NAME LEFT TOP WIDTH HEIGHT" in client coordinates. The build runs it so
// that the scripts that drive the window read the very table the window is
// made from.
#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "app/control_layout.h"

namespace lunvexa {
namespace {

constexpr std::array<std::pair<Control, const char*>, 12> kControlNames = {{
    {Control::RealAddressBox, "RealAddressBox"},
    {Control::RealAddressLabel, "RealAddressLabel"},
    {Control::CopyButton, "CopyButton"},
    {Control::ResolveButton, "ResolveButton"},
    {Control::UpdateTimer, "UpdateTimer"},
    {Control::UpdateNoteBox, "UpdateNoteBox"},
    {Control::UpdateStatusText, "UpdateStatusText"},
    {Control::UpdateStatusLabel, "UpdateStatusLabel"},
    {Control::UpdateProgressBar, "UpdateProgressBar"},
    {Control::ShareAddressLabel, "ShareAddressLabel"},
    {Control::ShareAddressBox, "ShareAddressBox"},
    {Control::UpdateButton, "UpdateButton"},
}};
static_assert(kControlNames.size() == kControlDesigns.size());

const char* NameOf(Control control) {
    for (const auto& [named, name] : kControlNames)
        if (named == control) return name;
    return nullptr;
}

}  // namespace
}  // namespace lunvexa

int main(int argc, char** argv) {
    using namespace lunvexa;
    if (argc != 2) {
        std::cerr << "usage: print_control_layout FILE\n";
        return 2;
    }
    std::ostringstream table;
    for (const ControlDesign& design : kControlDesigns) {
        const char* name = NameOf(design.control);
        if (!name) {
            std::cerr << "print_control_layout: control " << ControlIndex(design.control)
                      << " has no name\n";
            return 1;
        }
        table << name << ' ' << design.left << ' ' << design.top << ' ' << design.width << ' '
              << design.height << '\n';
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << table.str();
    out.close();
    if (!out) {
        std::cerr << "print_control_layout: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
