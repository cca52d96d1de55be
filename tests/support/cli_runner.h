// Runs a program, as the command-line tests do, and collects what it did.
#pragma once

#include <sys/types.h>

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
// that user id (the caller must be allowed to switch to it).
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         std::optional<uid_t> user = std::nullopt);

#ifdef ITDB_CLI_PATH
// The command-line host these tests were built with.
inline ProgramResult RunCli(const std::vector<std::string> &args, std::optional<uid_t> user = std::nullopt) {
    return RunProgram(ITDB_CLI_PATH, args, user);
}
#endif

// text cut at its line feeds, without them; no last empty line.
std::vector<std::string> Lines(const std::string &text);

}  // namespace itdb::test
