// What the program sets up on its UI thread before the window opens.
#pragma once

namespace lunvexa {

// Initialises the platform's component system (OLE) for the calling thread
// for the lifetime of the object; nothing to do where there is none.
class UiThreadComponents {
  public:
    UiThreadComponents();
    ~UiThreadComponents();
    UiThreadComponents(const UiThreadComponents&) = delete;
    UiThreadComponents& operator=(const UiThreadComponents&) = delete;

  private:
    bool initialised_ = false;
};

}  // namespace lunvexa
