/*
 * Runs an Xvfb child process and drives it through one Xlib connection that the constructor opens
 * and the other methods share. The child reports its display number through a pipe, and that
 * number gives the name to connect to. Input goes through the XTEST extension, while window
 * requests and screenshots use plain Xlib calls. Requests are flushed and followed by a short
 * pause, because the program under test handles them in its own time.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace testing_support {

namespace {

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) : width_(width), height_(height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The child inherits the write end of the pipe across exec under the same descriptor number, so
  // the number can be passed as text after -displayfd.
  const std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it copied from the test process.
    _exit(127);
  }
  // The parent must drop its copy of the write end: otherwise read would never see end of file if
  // Xvfb died, and the loop below would wait out its ten seconds.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  // Xvfb writes its display number once it takes connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The number may come in several pieces, so reading goes on until the newline that ends it. The
  // 100 ms poll lets the loop look at the deadline even when nothing arrives.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  // Reading "99" and a newline gives the name ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  display_ = XOpenDisplay(name_.c_str());
  int event = 0, error = 0, major = 0, minor = 0;
  // A constructor that throws gets no destructor call, so the connection and the child have to be
  // released here by hand. waitpid keeps the killed child from staying behind as a zombie.
  if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    if (display_) XCloseDisplay(display_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("cannot use the display " + name_ + " with the XTEST extension");
  }
}

VirtualDisplay::~VirtualDisplay() {
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Reads the root window, child windows included, and converts it pixel by pixel. When XGetImage
// fails, the result has zero width and height and no pixels.
VirtualDisplay::Screenshot VirtualDisplay::screenshot() const {
  Screenshot s;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (!image) return s;
  s.width = width_;
  s.height = height_;
  s.pixels.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // The shifts rely on red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699
      // becomes 0x33, 0x66, 0x99. Alpha is set to 255 since the screen has none.
      s.pixels.insert(s.pixels.end(), {static_cast<std::uint8_t>((p & image->red_mask) >> 16),
                                       static_cast<std::uint8_t>((p & image->green_mask) >> 8),
                                       static_cast<std::uint8_t>(p & image->blue_mask), 255});
    }
  XDestroyImage(image);
  return s;
}

namespace {

// The first window on the screen that is shown, or 0.
Window firstMapped(Display* display) {
  // XQueryTree lists the root's children from the bottom of the stack to the top, so with several
  // windows shown the lowest one is found. The list belongs to the caller and is freed with XFree.
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) found = children[i];
    }
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool VirtualDisplay::hasWindow() const { return firstMapped(display_) != 0; }

void VirtualDisplay::resizeWindow(int width, int height) const {
  if (Window w = firstMapped(display_)) {
    XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
    pause();
  }
}

// Sends the WM_DELETE_WINDOW message of the WM_PROTOCOLS convention. It is only a request: the
// window stays until its program acts on it. Without a mapped window nothing is sent.
void VirtualDisplay::closeWindow() const {
  if (Window w = firstMapped(display_)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
    pause();
  }
}

void VirtualDisplay::click(int x, int y) const {
  // Screen -1 means the screen the pointer is already on. The move is flushed and given time
  // first, so that the press finds the pointer in place.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
  pause();
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XFlush(display_);
  pause();
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XFlush(display_);
  pause();
}

// Modifiers go down before the pointer moves and come up after the button is released, so the
// whole drag is seen with them held.
void VirtualDisplay::drag(int x0, int y0, int x1, int y1, const std::vector<std::string>& modifiers) const {
  for (const std::string& m : modifiers)
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(m.c_str())), True, CurrentTime);
  XTestFakeMotionEvent(display_, -1, x0, y0, CurrentTime);
  XFlush(display_);
  pause();
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XFlush(display_);
  pause();
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    // Moves in eight steps so that the program sees motion and not one jump. Multiplying before
    // dividing keeps the integer steps even: from 10 to 50 they are 15, 20 and so on, and step 8
    // lands exactly on the end point.
    XTestFakeMotionEvent(display_, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, CurrentTime);
    XFlush(display_);
    pause();
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  for (const std::string& m : modifiers)
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(m.c_str())), False, CurrentTime);
  XFlush(display_);
  pause();
}

void VirtualDisplay::wheel(int steps) const {
  // X reports the wheel as buttons 4 (up) and 5 (down).
  const unsigned button = steps > 0 ? 4 : 5;
  // Each notch is a press and release of its own: -3 gives three clicks of button 5, and 0 sends
  // nothing.
  for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
    pause();
  }
}

void VirtualDisplay::key(const std::string& keysym) const {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XFlush(display_);
  pause();
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
  pause();
}

void VirtualDisplay::type(const std::string& text) const {
  for (char c : text) {
    // A letter or digit is its own X key name, but a blank has to be given as "space".
    const std::string name = c == ' ' ? "space" : std::string(1, c);
    key(name);
  }
}

}  // namespace testing_support
