// Frames as files without a display: `luahost run --frames-out`, `luahost snapshot` and
// `luahost compare`, as a game team's CI uses them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/display/image_file.h"
#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using e2e::luahost;
using testing_support::TempDir;

// A camera's colour and, per scene, a square of another colour in the middle.
std::string scene(const char* name, const char* color) {
  // Both arguments are pasted into the JSON as they are, so `color` must be a whole array such as
  // "[1, 0, 0, 1]" and `name` must need no escaping. The two scenes differ only in these, which
  // lets a pixel's colour tell which scene was drawn.
  return std::string(R"({"name": ")") + name + R"(", "objects": [
    {"name": "Camera", "components": [{"type": "Camera", "fields": {"backgroundColor": [0, 0, 0.5, 1]}}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
      {"name": "Square", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [40, 40]}},
                                         {"type": "Image", "fields": {"color": )" + color + R"(}}]}]}]})";
}

// `content` is initialised from `dir`, so `dir` has to stay declared first. The constructor writes
// both scenes before the test body runs; the data folder is only named in run(), so a test can
// check whether luahost created it.
struct Frames : ::testing::Test {
  TempDir dir;
  fs::path content = dir.path() / "content";
  Frames() {
    dir.write("content/scenes/start.json", scene("start", "[1, 0, 0, 1]"));
    dir.write("content/scenes/other.json", scene("other", "[0, 1, 0, 1]"));
  }
  // The caller's options go last and must include --frames when the run is expected to start,
  // since no cap is set here. The fixed step of 0.02 keeps the game clock independent of the
  // machine's speed.
  std::vector<std::string> run(std::vector<std::string> extra) const {
    std::vector<std::string> a{"run", "--content", content.string(), "--data", (dir.path() / "data").string(),
                               "--fixed-dt", "0.02"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void. An
  // unreadable file is therefore recorded as a failure with the reader's own message, and the
  // function still returns.
  engine::RgbaImage read(const fs::path& file) const {
    engine::RgbaImage image;
    std::string error;
    EXPECT_TRUE(engine::readImage(file, image, error)) << error;
    return image;
  }
  // Pixels are four bytes each, row after row from the top: in a 200 pixel wide image (100, 50)
  // starts at byte (50 * 200 + 100) * 4 = 40400. The point must lie inside the image, as nothing
  // here checks it.
  std::vector<int> pixel(const engine::RgbaImage& image, int x, int y) const {
    const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
  }
};

TEST_F(Frames, EveryNthFrameIsWrittenAsANumberedPictureAndTheRunSaysWhere) {
  const fs::path out = dir.path() / "frames";
  // Of 12 frames, 5 and 10 are multiples of 5, so two pictures are due and the last frame gets
  // none.
  const auto r = luahost(run({"--frames", "12", "--frames-out", out.string(), "--every", "5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
  // A directory iterator gives names in no particular order. Sorting them makes the comparison
  // stable, and the zero padding makes name order equal frame order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"frame_000005.png", "frame_000010.png"}));
  EXPECT_NE(r.out.find("luahost: 2 frames are in " + out.string()), std::string::npos) << r.out;
  const engine::RgbaImage frame = read(out / "frame_000005.png");
  EXPECT_EQ(frame.width, 1080);
  EXPECT_EQ(frame.height, 1920);
  // (540, 960) is the middle of the 1080 x 1920 screen and so inside the red square; (10, 10)
  // shows the camera's background, whose blue of 0.5 becomes 127.5 and is rounded to 128.
  EXPECT_EQ(pixel(frame, 540, 960), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(frame, 10, 10), (std::vector<int>{0, 0, 128, 255}));
}

TEST_F(Frames, AFramesFolderThatCannotBeWrittenEndsTheRunAtStartWithStatus2) {
  // A plain file stands where the parent folder would have to be, so making the folder fails
  // whatever rights the user running the tests has.
  dir.write("file", "x");
  const auto r = luahost(run({"--frames", "5", "--frames-out", (dir.path() / "file" / "frames").string()}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("luahost: --frames-out: cannot make the folder"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "data")) << "nothing ran";
  // This folder could be made, so the interval of 0 is the only thing left to refuse. The call
  // gives no --frames and relies on that refusal to end.
  const auto bad = luahost(run({"--frames-out", (dir.path() / "f").string(), "--every", "0"}));
  EXPECT_EQ(bad.status, 2);
}

TEST_F(Frames, ASnapshotIsOneFrameOfTheChosenSceneAtTheChosenSize) {
  const fs::path a = dir.path() / "start.png", b = dir.path() / "other.png";
  // Without --scene the picture shows the "start" scene; the second call names "other" and leaves
  // out --frames, so both defaults are covered.
  const auto first = luahost({"snapshot", "--content", content.string(), "--size", "200x100", "--frames", "2", "--out", a.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("luahost: the snapshot is in " + a.string()), std::string::npos);
  const auto second = luahost({"snapshot", "--content", content.string(), "--scene", "other", "--size", "200x100", "--out", b.string()});
  ASSERT_EQ(second.status, 0) << second.err;
  const engine::RgbaImage start = read(a), other = read(b);
  EXPECT_EQ(start.width, 200);
  EXPECT_EQ(pixel(start, 100, 50), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(other, 100, 50), (std::vector<int>{0, 255, 0, 255}));
  // Snapshots leave no data folder behind unless given one.
  EXPECT_FALSE(fs::exists(dir.path() / "data"));

  // `args` follow the shared snapshot arguments, and `message` is a fragment that standard error
  // must contain, not the whole line.
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string out = (dir.path() / "x.png").string();
  const Bad bads[] = {
      {{"--size", "wide", "--out", out}, "must be WIDTHxHEIGHT"},
      {{"--out", (dir.path() / "file" / "x.png").string()}, "cannot write"},
      {{"--scene", "nowhere", "--out", out}, "nowhere"},
  };
  // The second case writes below "file", which must be a plain file by the time the loop runs. The
  // table above holds only the path, so creating it here is early enough.
  dir.write("file", "x");
  for (const Bad& bad : bads) {
    std::vector<std::string> args{"snapshot", "--content", content.string(), "--frames", "1"};
    args.insert(args.end(), bad.args.begin(), bad.args.end());
    const auto r = luahost(args);
    EXPECT_EQ(r.status, 2) << bad.message;
    EXPECT_NE(r.err.find(bad.message), std::string::npos) << r.err;
  }
}

// The exit status carries the verdict: 0 when the pictures agree within the limits, 1 when they
// differ, 2 when the comparison could not be made.
TEST_F(Frames, CompareSaysHowTwoPicturesDifferAndExitsAsDiffDoes) {
  const fs::path a = dir.path() / "a.png", b = dir.path() / "b.png", diff = dir.path() / "diff.png";
  ASSERT_EQ(luahost({"snapshot", "--content", content.string(), "--size", "40x40", "--out", a.string()}).status, 0);
  ASSERT_EQ(luahost({"snapshot", "--content", content.string(), "--scene", "other", "--size", "40x40", "--out", b.string()}).status, 0);
  const auto same = luahost({"compare", a.string(), a.string()});
  EXPECT_EQ(same.status, 0);
  EXPECT_NE(same.out.find("0 pixels differ by more than 8"), std::string::npos) << same.out;
  // The 40 x 40 square fills the whole 40 x 40 screen: every pixel differs.
  const auto differ = luahost({"compare", a.string(), b.string(), "--diff", diff.string()});
  EXPECT_EQ(differ.status, 1);
  // Red against green differs by the full 255 in two channels, and 40 x 40 gives 1600 such pixels.
  EXPECT_NE(differ.out.find("1600 pixels differ by more than 8 (largest difference 255)"), std::string::npos) << differ.out;
  EXPECT_EQ(pixel(read(diff), 0, 0), (std::vector<int>{255, 0, 0, 255}));
  // Both limits are inclusive: exactly 1600 differing pixels are still allowed by 1600, and a
  // difference of 255 is not more than a tolerance of 255.
  EXPECT_EQ(luahost({"compare", a.string(), b.string(), "--max-pixels", "1600"}).status, 0);
  EXPECT_EQ(luahost({"compare", a.string(), b.string(), "--tolerance", "255"}).status, 0);
  // No test step writes none.png; status 2 keeps a missing picture apart from a differing one.
  const auto unreadable = luahost({"compare", a.string(), (dir.path() / "none.png").string()});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_NE(unreadable.err.find("none.png"), std::string::npos) << unreadable.err;
}

}  // namespace
