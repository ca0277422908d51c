// The program's window classes as the system keeps them: each given part
// reaches the registration, and a second registration keeps the first.
#include "app/window_class.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

LRESULT CALLBACK FirstProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SecondProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Loads a predefined system icon by its numeric resource id, so the test can pass the same handle
// into a design and compare it afterwards.
HICON SystemIcon(int id) { return LoadIconW(nullptr, MAKEINTRESOURCEW(id)); }

TEST(WindowClass, RegisteredAsDesigned) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Two designs: the first leaves both icons null, and the second gives both icons.
    const struct {
        WindowClassDesign design;
    } cases[] = {
        {{L"LunvexaTestPlainClass", FirstProcedure}},
        {{L"LunvexaTestIconClass", SecondProcedure, SystemIcon(32512), SystemIcon(32516)}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RegisterWindowClassOnce(instance, c.design)) << GetLastError();
        WNDCLASSEXW kept{};
        kept.cbSize = sizeof kept;
        // The class is read back as the system keeps it, not as the design says.
        ASSERT_TRUE(GetClassInfoExW(instance, c.design.name, &kept));
        EXPECT_EQ(kept.lpfnWndProc, c.design.procedure);
        // A null design icon must stay null in the kept class, and a given icon must arrive
        // unchanged.
        EXPECT_EQ(kept.hIcon, c.design.icon);
        // The small icon is compared only when one was given, so a design without one puts no
        // check on hIconSm.
        if (c.design.smallIcon) {
            EXPECT_EQ(kept.hIconSm, c.design.smallIcon);
        }
        // The expected cursor is a fresh load of the same system cursor, so equal handles show
        // that the registration used it.
        EXPECT_EQ(kept.hCursor, LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
        EXPECT_EQ(kept.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        // Unregistering frees the name for the next case or a later run, and the true result
        // confirms the name was registered.
        EXPECT_TRUE(UnregisterClassW(c.design.name, instance));
    }
}

TEST(WindowClass, ASecondRegistrationKeepsTheFirst) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const wchar_t* name = L"LunvexaTestTwiceClass";
    ASSERT_TRUE(RegisterWindowClassOnce(instance, {name, FirstProcedure}));
    // A second design under the same name must still report success.
    EXPECT_TRUE(RegisterWindowClassOnce(instance, {name, SecondProcedure}));
    WNDCLASSEXW kept{};
    kept.cbSize = sizeof kept;
    ASSERT_TRUE(GetClassInfoExW(instance, name, &kept));
    // The second registration changed nothing: the procedure is still the first one.
    EXPECT_EQ(kept.lpfnWndProc, &FirstProcedure);
    EXPECT_TRUE(UnregisterClassW(name, instance));
}

}  // namespace
}  // namespace lunvexa
