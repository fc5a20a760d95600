// The luahost commands. Each adds its subcommand to the application; a command that fails prints its
// one line to standard error and throws CLI::RuntimeError with the exit status (2: bad arguments or
// content, 1: internal failure). Returning normally means exit status 0.
#pragma once

namespace CLI {
class App;
}

// `luahost run`: the player.
void addRunCommand(CLI::App& app);
// `luahost snapshot`: one frame of a content folder as a PNG; `luahost compare`: two pictures compared.
void addSnapshotCommand(CLI::App& app);
void addCompareCommand(CLI::App& app);
// `luahost script`: the script tools.
void addScriptCommand(CLI::App& app);
// `luahost upk`: UPK archive pack, unpack and list.
void addUpkCommand(CLI::App& app);
// `luahost assets`: asset package build, manifest and list.
void addAssetsCommand(CLI::App& app);
// `luahost serve`: a development content server; `luahost keygen` / `luahost sign`: content signing.
void addServeCommand(CLI::App& app);
void addSignCommands(CLI::App& app);
// `luahost publish`: the next signed update from two content trees; `--verify` checks a CDN folder.
void addPublishCommand(CLI::App& app);
// `luahost path`: answers a Moving AI scenario on its map with the host's path finder.
void addPathCommand(CLI::App& app);
// `luahost fixture`: loopback stand-ins for the game server and the statistics server.
void addFixtureCommand(CLI::App& app);
