// Frames as picture files, without a display: every Nth frame as a numbered PNG in a folder
// (`luahost run --frames-out DIR --every N`), or one frame as one PNG (`luahost snapshot`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/display/frame_renderer.h"
#include "engine/display/image_file.h"
#include "engine/display/pixel_target.h"
#include "engine/render/frame_drawer.h"

namespace engine {

// A pixel buffer with its renderer, drawn headless and read back as RGBA.
class HeadlessFrame {
 public:
  HeadlessFrame();
  // Draws `frame` and reads it back.
  const RgbaImage& render(const DrawList& frame);
  const RgbaImage& image() const { return image_; }
  FrameRenderer& renderer() { return renderer_; }

 private:
  PixelTarget target_;
  FrameRenderer renderer_;
  RgbaImage image_;
};

// "frame_000042.png" for frame 42.
std::string frameFileName(std::int64_t frame);

// Writes frames 0 mod `every` (frame counts from 1) into a folder.
class FrameFiles : public FrameOutput {
 public:
  // Makes `folder` when missing and checks that a file can be written in it; the problem otherwise.
  static std::optional<std::string> prepareFolder(const std::filesystem::path& folder);

  FrameFiles(std::filesystem::path folder, std::int64_t every);
  bool wantsFrame(World& world) override;
  void drawFrame(const DrawList& frame, World& world) override;
  std::int64_t written() const { return written_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::int64_t every_;
  std::int64_t written_ = 0;
  bool failed_ = false;
  std::unique_ptr<HeadlessFrame> frame_;
};

// Writes frame `at` (or the last one, when the game quits before) to one file.
class SnapshotFile : public FrameOutput {
 public:
  SnapshotFile(std::filesystem::path file, std::int64_t at) : file_(std::move(file)), at_(at) {}
  bool wantsFrame(World& world) override;
  void drawFrame(const DrawList& frame, World& world) override;
  // Empty once the picture is written; the problem otherwise.
  const std::string& error() const { return error_; }
  bool written() const { return written_; }

 private:
  std::filesystem::path file_;
  std::int64_t at_;
  bool written_ = false;
  std::string error_ = "no frame was drawn";
  std::unique_ptr<HeadlessFrame> frame_;
};

}  // namespace engine
