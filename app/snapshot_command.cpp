// `luahost snapshot`: boots a content folder headless on a fixed clock, runs N frames and writes the
// last one as a PNG picture: what a game team's CI compares with its golden images.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "app/run_command.h"

namespace {

// A data folder of the snapshot's own, so a picture never depends on (or changes) a player's data.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "luahost-snapshot-XXXXXX").string();
    // mkdtemp fills in the trailing X characters inside the string's own buffer, so pattern holds
    // the real folder name afterwards. On failure path_ stays empty, which the command's callback
    // tests before it uses the folder.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, perhaps while the other still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

void addSnapshotCommand(CLI::App& parent) {
  struct Options {
    std::string content, scene, settings, out, data, size = "1080x1920";
    std::int64_t frames = 60;
  };
  // Parsing happens after this function has returned, so the callback's copy of the pointer keeps
  // the bound fields alive.
  auto o = std::make_shared<Options>();
  CLI::App* cmd = parent.add_subcommand(
      "snapshot", "Boot a content folder without a display, run N frames on a fixed clock and write the last as PNG.");
  cmd->add_option("--content", o->content, "The content folder")->required()->type_name("DIR");
  auto* scene = cmd->add_option("--scene", o->scene, "The scene to load (default: the settings' start scene)")->type_name("NAME");
  // At least 1, because RunOptions reads a negative count as running until the game quits.
  cmd->add_option("--frames", o->frames, "Frames to run before the picture (default 60)")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40))
      ->type_name("N");
  auto* settings = cmd->add_option("--settings", o->settings, "A settings file overlaid on the content's")->type_name("FILE");
  cmd->add_option("--out", o->out, "The PNG file to write")->required()->type_name("FILE.png");
  cmd->add_option("--size", o->size, "The screen size in pixels (default 1080x1920)")
      ->check([](const std::string& t) { return app::parseSize(t) ? std::string() : "must be WIDTHxHEIGHT in pixels, not " + t; })
      ->type_name("WxH");
  auto* data = cmd->add_option("--data", o->data, "The data folder (default: a new empty one, removed afterwards)")->type_name("DIR");
  cmd->footer("Exit status: 0 when the picture is written, 2 for bad arguments or content or a picture that cannot be "
              "written, 1 for an internal failure.");
  cmd->callback([=] {
    app::RunOptions run;
    run.content = o->content;
    run.frames = o->frames;
    // Game time follows the frame count, not the machine's speed: the default 60 frames make one
    // second, 90 make 1.5.
    run.fixedDt = 1.0 / 60.0;
    run.network = "none";
    run.snapshot = o->out;
    run.screen = app::parseSize(o->size);
    // Left unset without the option, so the settings' start scene applies.
    if (scene->count()) run.scene = o->scene;
    if (settings->count()) run.settings = o->settings;
    // Declared outside the branch so that the folder outlasts the run; it is removed on return and
    // when an exception unwinds through here.
    TempFolder temp;
    if (data->count()) {
      run.data = o->data;
    } else {
      if (temp.path().empty()) {
        std::cerr << "luahost: snapshot: cannot make a temporary data folder\n";
        throw CLI::RuntimeError(2);
      }
      run.data = temp.path();
    }
    if (const int status = app::runPlayer(run, std::cerr); status != 0) throw CLI::RuntimeError(status);
    std::cout << "luahost: the snapshot is in " << o->out << std::endl;
  });
}
