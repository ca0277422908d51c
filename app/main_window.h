// MainWindow: the program's one window with its twelve controls. It is
// created, run and destroyed on the UI thread.
#pragma once

#include <memory>

#include "app/events.h"
#include "foundation/services.h"

namespace lunvexa {

class MainWindow {
  public:
    explicit MainWindow(WindowEvents events);
    ~MainWindow();  // destroys the window when it is still open
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window and its controls, centres and shows it, then raises
    // the created event. False when no window could be made (no display).
    bool Open();
    bool IsOpen() const;
    WindowHandle Handle() const;

    // Dispatches events until the window is gone.
    void RunUntilClosed();

    struct Parts;  // the events and the toolkit's window

  private:
    std::unique_ptr<Parts> parts_;
};

// The open main window, or null; from any thread.
WindowHandle MainWindowHandle();

}  // namespace lunvexa
