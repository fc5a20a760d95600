// A one-line progress bar on standard error for the content tools, redrawn only when the shown
// percentage changes; nothing when standard error is not a terminal or the user asked for quiet.
#pragma once

#include <cstdint>
#include <string>

#include "delivery/upk_folder_change.h"

namespace app {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  // Ends the line, so what follows starts below it.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // A delegate that draws the bar, or none when the bar is off (progress reports are then free).
  delivery::CustomerProgressDelegate delegate();
  void show(std::int64_t total, std::int64_t done);
  bool enabled() const { return enabled_; }

 private:
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  int last_ = -1;
};

}  // namespace app
