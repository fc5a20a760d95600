/*
 * Draws a percentage bar on standard error, going back to the start of the line for each redraw.
 * Callers report through delegate() or show(), and destruction ends the line if anything was
 * drawn.
 */
#include "app/progress_bar.h"

#include <unistd.h>

#include <iostream>
#include <utility>

namespace app {

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled && ::isatty(2)) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::cerr << "\n";
}

delivery::CustomerProgressDelegate ProgressBar::delegate() {
  if (!enabled_) return {};
  // The callback holds `this`, so the bar must outlive it.
  return [this](std::int64_t total, std::int64_t done) { show(total, done); };
}

void ProgressBar::show(std::int64_t total, std::int64_t done) {
  if (!enabled_) return;
  // A total of 0 counts as finished. 50 of 200 gives 25 percent and 10 of the 40 marks.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  if (percent == last_) return;
  last_ = percent;
  drawn_ = true;
  constexpr int width = 40;
  const int filled = percent * width / 100;
  std::cerr << "\r" << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << percent << "% " << std::flush;
}

}  // namespace app
