/*
 * Defines the `run` subcommand and plays a content folder with it. addRunCommand binds the command
 * line to shared storage; after parsing, its callback builds a RunOptions and passes it to
 * runPlayer. That checks the options, sets up settings, types, clock, world, injected events and
 * audio in that order, loads the scene and runs the frames. A stop signal takes a detour: the
 * handler only sets a flag, and a hook in the world's loop turns it into a Quit event. The result
 * comes back as an exit status.
 */
#include "app/run_command.h"

#include <array>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "app/register_types.h"
#include "app/terminal_status.h"
#include "engine/audio/audio_mixer.h"
#include "engine/content/scene_loader.h"
#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"
#include "engine/input/inject.h"
#include "frame/app_const.h"

namespace app {

namespace {

// Holds 0 or the number of the last signal caught. A volatile sig_atomic_t is a type that a signal
// handler may write while the main code reads it.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int sig) { stopSignal = sig; }

// While alive, SIGINT and SIGTERM ask the game to quit as the platform would (a second one kills).
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in, so a signal left over from an earlier run in the same
    // process does not quit this one.
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // Delivery puts that signal's default action back, so repeating the same signal ends the
    // process even if the game no longer reaches its hook.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  // Puts back the actions saved by the constructor, so signals behave as before once runPlayer
  // leaves, by return or by exception.
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Checks that print the rule rather than a range of doubles.
const CLI::Validator kFrameCount(
    [](std::string& text) -> std::string {
      // An empty result tells CLI11 the text is accepted. The whole text must parse: "10" passes,
      // "10s" stops at the s, "-1" fails the range test and an empty text sets ec.
      std::int64_t n = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      return ec == std::errc() && end == text.data() + text.size() && n >= 0 ? "" : "must be a whole number from 0 on, not " + text;
    },
    "", "FRAMES");

const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
      char* end = nullptr;
      const double s = std::strtod(text.c_str(), &end);
      // The end test refuses "0.5s", and isfinite refuses "inf", "nan" and "1e999", which
      // overflows to infinity. Zero is refused because a fixed clock has to move forward.
      return !text.empty() && *end == '\0' && std::isfinite(s) && s > 0 ? "" : "must be a number of seconds above 0, not " + text;
    },
    "", "SECONDS");

}  // namespace

// An empty variable counts as unset. With XDG_DATA_HOME=/data the result is /data/luahost; with
// only HOME=/home/me it is /home/me/.local/share/luahost. With neither, runPlayer reports the lack
// and returns 2.
std::optional<std::filesystem::path> defaultDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is not a valid base folder and is ignored.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "luahost";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "luahost";
  return std::nullopt;
}

// Plays one run and returns 0, or prints one line to `err` and returns 2 for options or content it
// refuses. The checks ahead of the try block create nothing on disk. Exceptions other than
// ContentError and InjectError pass on to the caller.
int runPlayer(const RunOptions& options, std::ostream& err) {
  if (options.logLevel && !engine::log::forceLevel(*options.logLevel)) {
    err << "luahost: unknown log level: " << *options.logLevel << "\n";
    return 2;
  }
  const auto platform = engine::parsePlatform(options.platform);
  if (!platform) {
    err << "luahost: unknown platform: " << options.platform << "\n";
    return 2;
  }
  // Stays empty when no network was asked for, and is handed on to overrideReachability in that
  // state too.
  std::optional<engine::Reachability> network;
  if (options.network) {
    network = engine::parseNetwork(*options.network);
    if (!network) {
      err << "luahost: unknown network: " << *options.network << "\n";
      return 2;
    }
  }
  std::error_code ec;
  // The overload with an error code does not throw, so a path that cannot be examined gets the
  // same message as a missing one.
  if (!std::filesystem::is_directory(options.content, ec)) {
    err << "luahost: content folder not found: " << options.content.string() << "\n";
    return 2;
  }
  const auto dataFolder = options.data ? options.data : defaultDataFolder();
  if (!dataFolder) {
    err << "luahost: no data folder: give --data, or set XDG_DATA_HOME or HOME\n";
    return 2;
  }

  try {
    // Declared first in the block, so it is destroyed last and the settings stay in scope while
    // the world, loader and hooks are torn down.
    engine::SettingsScope settings(engine::Settings::load(options.content, options.settings));
    registerAllTypes();
    frame::AppConst::applySettings(settings.settings());
    std::unique_ptr<engine::Clock> clock;
    // Tests whether a step was given, not its value. The world takes ownership of whichever clock
    // is made.
    if (options.fixedDt)
      clock = std::make_unique<engine::FixedClock>(*options.fixedDt);
    else
      clock = std::make_unique<engine::RealClock>();
    engine::World world(std::move(clock));
    engine::Platform& p = world.platform();
    p.platform = *platform;
    // Both paths are made absolute and tidied as text: a/../b under /w becomes /w/b. This does not
    // need the folder to exist, which matters for the data folder, as it may not have been made
    // yet.
    p.contentFolder = std::filesystem::absolute(options.content).lexically_normal().string();
    p.dataFolder = std::filesystem::absolute(*dataFolder).lexically_normal().string();
    p.overrideReachability(network);

    // Read in full before the first frame, so a bad file is refused before the game starts.
    engine::EventInjector injector;
    if (options.inject) injector.loadFile(*options.inject);
    // The mix goes to a WAV file from the first frame on, so a person can listen to the run.
    engine::AudioMixer& mixer = engine::AudioMixer::instance();
    // The mixer is a single shared instance, so it is reset before this run uses it.
    mixer.reset();
    if (!options.audioOut.empty()) {
      auto wav = std::make_unique<engine::WavFileOutput>(options.audioOut);
      // The file is tested while `wav` still owns it, since the pointer is null after the move
      // into the mixer.
      if (!wav->ok()) {
        err << "luahost: cannot write the audio file " << options.audioOut << ": " << wav->error() << "\n";
        return 2;
      }
      mixer.setOutput(std::move(wav));
    }

    // The scene is checked in full before anything is built; only then is the data folder made,
    // so bad content leaves no trace there.
    engine::SceneLoader loader(options.content);
    const std::string scene = settings.settings().startScene();
    loader.loadScene(scene);
    // A folder that already exists is no error and leaves ec clear, so a second run with the same
    // folder passes.
    std::filesystem::create_directories(*dataFolder, ec);
    if (ec || !std::filesystem::is_directory(*dataFolder)) {
      err << "luahost: cannot make the data folder " << dataFolder->string() << ": "
          << (ec ? ec.message() : "not a folder") << "\n";
      return 2;
    }

    // The stop signals are caught before the scene is announced, so a signal sent on that line quits
    // the game normally.
    StopSignals signals;
    engine::log::info("playing scene \"{}\" from {}", scene, p.contentFolder);
    injector.attach(world);
    const auto terminalStatus = TerminalStatus::attachIfTerminal(world);
    bool quitSent = false;
    // The work is done here because a signal handler may do little more than set a flag. The flag
    // stays set for the rest of the run, so quitSent limits it to one Quit event. The lambda
    // refers to quitSent and world by reference, so both must outlive the hook; they are declared
    // before it and destroyed after it.
    auto stopHook = world.onPhase(engine::Phase::MainThreadQueue, [&] {
      if (stopSignal && !quitSent) {
        quitSent = true;
        world.platform().inject({engine::PlatformEvent::Kind::Quit});
      }
    });
    const std::int64_t frames = world.run(options.frames);
    engine::log::info("stopped after {} frames ({})", frames, world.quitRequested() ? "the game quit" : "frame count reached");
    injector.detach();
    if (!options.audioOut.empty()) {
      std::cout << "luahost: the mix of this run (" << mixer.time() << " s) is in " << options.audioOut << std::endl;
      mixer.closeOutput();
    }
    return 0;
  } catch (const engine::ContentError& e) {
    err << e.what() << "\n";
    return 2;
  } catch (const engine::InjectError& e) {
    err << e.what() << "\n";
    return 2;
  }
}

}  // namespace app

void addRunCommand(CLI::App& parent) {
  // CLI11 keeps references to the bound variables and fills them during parsing, after this
  // function has returned. The callback's copies of these shared pointers keep the storage alive
  // until then.
  auto options = std::make_shared<app::RunOptions>();
  auto paths = std::make_shared<std::array<std::string, 4>>();  // content, data, settings, inject
  auto texts = std::make_shared<std::array<std::string, 2>>();  // network, log level
  auto fixedDt = std::make_shared<double>(0);

  CLI::App* run = parent.add_subcommand("run", "Play a content folder: load its start scene and run it frame by frame.");
  run->add_option("--content", (*paths)[0], "The content folder (its scenes/, settings.json, ...)")
      ->required()
      ->type_name("DIR");
  auto* data = run->add_option("--data", (*paths)[1],
                               "The persistent data folder (default $XDG_DATA_HOME/luahost or ~/.local/share/luahost); "
                               "made only once the content has loaded")
                   ->type_name("DIR");
  auto* settings = run->add_option("--settings", (*paths)[2], "A settings file whose keys overlay the content's settings.json")
                       ->type_name("FILE");
  // default_str only sets the text shown in the help. Without the option, the value is the one
  // RunOptions starts with.
  run->add_option("--platform", options->platform, "The platform the game sees")
      ->check(CLI::IsMember({"android", "ios", "editor", "desktop"}))
      ->type_name("PLATFORM")
      ->default_str("desktop");
  auto* network = run->add_option("--network", (*texts)[0], "Fix the reachability the game sees (default: detected)")
                      ->check(CLI::IsMember({"none", "wifi", "mobile"}))
                      ->type_name("NETWORK");
  run->add_option("--frames", options->frames, "Stop after N frames (default: run until the game quits)")
      ->check(app::kFrameCount)
      ->type_name("N");
  auto* dt = run->add_option("--fixed-dt", *fixedDt, "Step a deterministic clock by S seconds per frame, without sleeping (a frame with web requests or worker jobs in flight takes S seconds of real time)")
                 ->check(app::kSeconds)
                 ->type_name("S");
  auto* inject = run->add_option("--inject", (*paths)[3],
                                 "Timed events as JSON lines: {\"frame\": N, \"event\": pause|resume|focus|blur|back|"
                                 "low_memory|network|quit, \"network\": none|wifi|mobile}, delivered before frame N")
                     ->type_name("FILE");
  run->add_option("--audio-out", options->audioOut, "Write what the run plays to this WAV file (16-bit stereo, 44.1 kHz)")
      ->type_name("FILE");
  auto* logLevel = run->add_option("--log-level", (*texts)[1], "Force the engine log to this level")
                       ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "off"}))
                       ->type_name("LEVEL");
  run->footer(
      "Exit status: 0 after the game quits or N frames ran, 2 for bad arguments or content (one line naming the "
      "file and the place), 1 for an internal failure.");

  // Runs once parsing has succeeded. The optional fields are set only where count() shows that the
  // option was given, so an absent --data stays empty and leads to the default folder, and the 0
  // in fixedDt is never taken for a step.
  run->callback([=] {
    app::RunOptions o = *options;
    o.content = (*paths)[0];
    if (data->count()) o.data = (*paths)[1];
    if (settings->count()) o.settings = (*paths)[2];
    if (inject->count()) o.inject = (*paths)[3];
    if (network->count()) o.network = (*texts)[0];
    if (logLevel->count()) o.logLevel = (*texts)[1];
    if (dt->count()) o.fixedDt = *fixedDt;
    // A callback returns nothing, so a nonzero status travels out of CLI11's parse as the exit
    // code of a RuntimeError. Status 0 simply returns.
    if (const int status = app::runPlayer(o, std::cerr); status != 0) throw CLI::RuntimeError(status);
  });
}
