// Runs a program, as the command-line tests do, and collects what it did.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace itdb::test {

struct ProgramResult {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args, standard input from /dev/null; with user, under
// that user id as user and group, and no other group (the caller must be
// allowed to switch to it).
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         std::optional<uid_t> user = std::nullopt);
// Called in the child before exec, to set what the program runs under (a
// session, limits, a user); only async-signal-safe calls. False ends the
// child with status 77.
using ChildSetup = bool (*)(const void *context);
ProgramResult RunProgramSetUp(const std::string &program, const std::vector<std::string> &args, ChildSetup setup,
                              const void *context);
// The same with standard output sent to the file at outPath (/dev/full,
// say); out is then empty.
ProgramResult RunProgramInto(const std::string &outPath, const std::string &program,
                             const std::vector<std::string> &args);

#ifdef ITDB_CLI_PATH
// The command-line host these tests were built with.
inline ProgramResult RunCli(const std::vector<std::string> &args, std::optional<uid_t> user = std::nullopt) {
    return RunProgram(ITDB_CLI_PATH, args, user);
}
inline ProgramResult RunCliInto(const std::string &outPath, const std::vector<std::string> &args) {
    return RunProgramInto(outPath, ITDB_CLI_PATH, args);
}

// Whether sox is there to make the tones of a player's tree.
inline bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }
// scripts/make-player-tree MOUNT with the host these tests were built with:
// the sample database, a tone at each of its paths, the player's own files.
inline ProgramResult MakePlayerTree(const std::string &mount) {
    return RunProgram("/usr/bin/env", {std::string("ITDB2M3U=") + ITDB_CLI_PATH, "bash",
                                       ITDB_SOURCE_DIR "/scripts/make-player-tree", mount});
}
#endif

// text cut at its line feeds, without them; no last empty line.
std::vector<std::string> Lines(const std::string &text);
// The lines of a playlist file that are neither empty nor comments: the
// exported paths.
std::vector<std::string> PathLines(const std::string &m3u);

}  // namespace itdb::test
