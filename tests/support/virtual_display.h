// A virtual X display for window tests (Xvfb, started by the test and stopped with it): screenshots
// of its screen, and mouse and keyboard input sent through the X server as a person's would arrive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace testing_support {

class VirtualDisplay {
 public:
  struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows from the top, alpha 255
  };

  // Starts Xvfb on a free display number with one screen of width x height pixels at 24 bits and
  // connects to it; throws std::runtime_error when Xvfb is missing or does not start.
  VirtualDisplay(int width, int height);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }
  Screenshot screenshot() const;
  // True once a window other than the root is mapped on the screen.
  bool hasWindow() const;
  // Resizes the first mapped window, as a person dragging its corner would.
  void resizeWindow(int width, int height) const;
  // Asks the first mapped window to close, as a window manager's close button does.
  void closeWindow() const;

  // The pointer to (x, y) from the screen's top-left corner, then a press and release of the left
  // button there; `modifiers` are key names held meanwhile ("Control_L").
  void click(int x, int y) const;
  void drag(int x0, int y0, int x1, int y1, const std::vector<std::string>& modifiers = {}) const;
  // A wheel step up (positive) or down (negative) at the pointer.
  void wheel(int steps) const;
  // A press and release of the key with this X key name ("Escape", "a", "Return").
  void key(const std::string& keysym) const;
  // Types ASCII text, key by key.
  void type(const std::string& text) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace testing_support
