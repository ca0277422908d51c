// A label whose text is drawn as it is (no '@' symbols, no '&' shortcuts) at
// the top left; a transparent one has no background of its own and shows
// whatever lies below it.
#pragma once

#include <FL/Fl_Widget.H>

#include <string>

namespace lunvexa {

class PlainLabel : public Fl_Widget {
  public:
    PlainLabel(int x, int y, int w, int h, std::string text, bool transparent);
    void draw() override;
    const std::string& Text() const { return text_; }
    void SetText(std::string text);

  private:
    std::string text_;
};

}  // namespace lunvexa
