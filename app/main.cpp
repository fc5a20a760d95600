// luahost: the player of a Lua-scripted game's content folder, and the tools that make its content.
#include <exception>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/commands.h"

namespace {

// Failure reports are one line each, so that a caller can read them as such.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::vector<CLI::App*> commandsOf(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// The command the words of the arguments name ("luahost upk pack"), followed as far as they go: a
// word that names no command where one is expected goes to `unknown`.
CLI::App* namedCommand(CLI::App& app, int argc, char** argv, std::string& path, std::string& unknown) {
  CLI::App* at = &app;
  path = "luahost";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-' || commandsOf(*at).empty()) break;
    CLI::App* next = nullptr;
    for (CLI::App* sub : commandsOf(*at))
      if (sub->check_name(word)) next = sub;
    if (!next) {
      unknown = word;
      break;
    }
    at = next;
    path += " " + word;
  }
  return at;
}

// Every command with its arguments and options, nested ones included.
void allCommands(std::ostream& out, CLI::App& app, const std::string& path) {
  for (CLI::App* sub : commandsOf(app)) {
    const std::string name = path + " " + sub->get_name();
    if (commandsOf(*sub).empty()) {
      // Headed by the whole command, not its last word.
      const std::string text = sub->help(path, CLI::AppFormatMode::Sub);
      const auto eol = text.find('\n');
      out << "\n" << name << (eol == std::string::npos ? std::string("\n") : text.substr(eol));
    } else {
      allCommands(out, *sub, name);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"luahost: the native host of a Lua-scripted game (the player) and its content tools.", "luahost"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("luahost ") + LUAHOST_VERSION);
  app.footer("Exit status: 0 on success, 2 for bad arguments or content, 1 for an internal failure.\n"
             "`luahost COMMAND --help` shows one command alone.");
  addRunCommand(app);
  addSnapshotCommand(app);
  addCompareCommand(app);
  addScriptCommand(app);
  addUpkCommand(app);
  addAssetsCommand(app);
  addServeCommand(app);
  addSignCommands(app);
  addPublishCommand(app);
  addFixtureCommand(app);
  addPathCommand(app);
  try {
    app.parse(argc, argv);
    return 0;
  } catch (const CLI::CallForHelp&) {
    std::string path, unknown;
    CLI::App* command = namedCommand(app, argc, argv, path, unknown);
    // help() adds the command's own name to the path it is given.
    const std::string parent = path.substr(0, path.rfind(' '));
    if (command == &app) {
      // Asked of luahost itself, the help lists every command with its arguments as well.
      std::cout << app.help() << "\nThe commands:\n";
      allCommands(std::cout, app, "luahost");
    } else if (!commandsOf(*command).empty()) {
      // A group of tools: each with its arguments.
      std::cout << command->help(parent) << "\nThe commands:\n";
      allCommands(std::cout, *command, path);
    } else {
      std::cout << command->help(parent);
    }
    return 0;
  } catch (const CLI::RuntimeError& e) {
    // The command has reported its failure already.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    std::string path, unknown;
    namedCommand(app, argc, argv, path, unknown);
    if (!unknown.empty())
      std::cerr << "luahost: unknown command '" << unknown << "' (see " << path << " --help)\n";
    else
      std::cerr << "luahost: " << oneLine(e.what()) << " (see " << path << " --help)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "luahost: internal failure: " << oneLine(e.what()) << "\n";
    return 1;
  } catch (...) {
    std::cerr << "luahost: internal failure\n";
    return 1;
  }
}
