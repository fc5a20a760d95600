// luahost: the player of a Lua-scripted game's content folder, and the tools that make its content.
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/commands.h"

namespace {

// Failure reports are one line each, so that a caller can read them as such.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"luahost: the native host of a Lua-scripted game (the player) and its content tools.", "luahost"};
  app.require_subcommand(1);
  app.footer("Exit status: 0 on success, 2 for bad arguments or content, 1 for an internal failure.\n"
             "`luahost COMMAND --help` shows one command alone.");
  addRunCommand(app);
  addScriptCommand(app);
  addUpkCommand(app);
  addAssetsCommand(app);
  addServeCommand(app);
  addSignCommands(app);
  addFixtureCommand(app);
  addPathCommand(app);
  try {
    app.parse(argc, argv);
    return 0;
  } catch (const CLI::CallForHelp&) {
    // Asked of luahost itself, the help documents the options of every command as well.
    std::cout << (app.get_subcommands().empty() ? app.help("", CLI::AppFormatMode::All) : app.help());
    return 0;
  } catch (const CLI::RuntimeError& e) {
    // The command has reported its failure already.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    const auto commands = app.get_subcommands();
    const std::string help = commands.empty() ? "luahost --help" : "luahost " + commands.front()->get_name() + " --help";
    std::cerr << "luahost: " << oneLine(e.what()) << " (see " << help << ")\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "luahost: internal failure: " << oneLine(e.what()) << "\n";
    return 1;
  } catch (...) {
    std::cerr << "luahost: internal failure\n";
    return 1;
  }
}
