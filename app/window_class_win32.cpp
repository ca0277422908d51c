/*
 * Registers a window class from a design unless a class of that name is already registered for the
 * instance. In that case the existing registration is kept and reported as success, so the second
 * design's procedure and icons are ignored.
 */
#include "app/window_class.h"

namespace lunvexa {

bool RegisterWindowClassOnce(HINSTANCE instance, const WindowClassDesign& design) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(instance, design.name, &windowClass)) return true;
    windowClass.lpfnWndProc = design.procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = design.name;
    windowClass.hIcon = design.icon;
    windowClass.hIconSm = design.smallIcon;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace lunvexa
