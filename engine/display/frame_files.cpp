/*
 * Draws frames without a display and saves them as PNG files, either a numbered series or one
 * snapshot. drawFrame does not test wantsFrame's conditions itself, so the caller must ask first.
 * Both outputs create their HeadlessFrame at the first drawn frame, so the fonts are opened, and
 * can fail, only then.
 */
#include "engine/display/frame_files.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

HeadlessFrame::HeadlessFrame() : target_(glm::ivec2(1)), renderer_(target_) {}

// The size is read after draw, which resizes the target. The returned picture is overwritten by
// the next call.
const RgbaImage& HeadlessFrame::render(const DrawList& frame) {
  renderer_.draw(frame);
  image_.width = target_.size().x;
  image_.height = target_.size().y;
  target_.readRgba(image_.pixels);
  return image_;
}

std::string frameFileName(std::int64_t frame) { return fmt::format("frame_{:06d}.png", frame); }

std::optional<std::string> FrameFiles::prepareFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return fmt::format("cannot make the folder {}", folder.string());
  // A real write: permissions, read-only mounts and full disks all show here.
  const std::filesystem::path probe = folder / ".luahost-write-check";
  {
    std::ofstream out(probe, std::ios::binary);
    if (!out || !(out << "ok") || !out.flush()) return fmt::format("cannot write in the folder {}", folder.string());
  }
  // The probe's stream is closed by now; failing to remove the file is not reported as a problem.
  std::filesystem::remove(probe, ec);
  return std::nullopt;
}

// An interval below 1 becomes 1, which keeps the modulo in wantsFrame from dividing by zero.
FrameFiles::FrameFiles(std::filesystem::path folder, std::int64_t every)
    : folder_(std::move(folder)), every_(every < 1 ? 1 : every) {}

bool FrameFiles::wantsFrame(World& world) { return !failed_ && world.time().frameCount % every_ == 0; }

void FrameFiles::drawFrame(const DrawList& frame, World& world) {
  if (!frame_) frame_ = std::make_unique<HeadlessFrame>();
  const RgbaImage& image = frame_->render(frame);
  std::string error;
  if (!writePng(folder_ / frameFileName(world.time().frameCount), image, error)) {
    // One report: a full disk would otherwise fill the log as well.
    log::error("frames: {}; no more frames are written", error);
    failed_ = true;
    return;
  }
  ++written_;
}

// A game that quits early is pictured in its last frame.
bool SnapshotFile::wantsFrame(World& world) {
  // A failed write leaves written_ false, so the quitting frame can still be tried after frame at_
  // failed.
  return !written_ && (world.time().frameCount == at_ || world.quitRequested());
}

void SnapshotFile::drawFrame(const DrawList& frame, World&) {
  if (!frame_) frame_ = std::make_unique<HeadlessFrame>();
  std::string error;
  written_ = writePng(file_, frame_->render(frame), error);
  error_ = written_ ? std::string() : error;
}

}  // namespace engine
