// itdb2m3u's command line: what the options and operands say, as read.
#pragma once

#include <string>

namespace itdb2m3u {

inline constexpr const char *kProgram = "itdb2m3u";

struct Options {
    const char *prefix = nullptr;  // null: none given
    int level = 1;
    bool list = false;
    bool trace = false;
    bool keepGoing = false;
    int format = 0;         // ITDB_FORMAT_M3U or ITDB_FORMAT_M3U8
    bool relative = false;  // paths relative to the output directory
    bool noMaster = false;
    const char *scrobblerLog = nullptr;  // --scrobbler-log FILE; "-": standard output
    const char *tracks = nullptr;        // --tracks FILE (.jsonl: JSON Lines, else CSV)
    const char *itunesXml = nullptr;     // --itunes-xml FILE: the library XML
    bool databaseOnly = false;           // none of the player's own files
    bool orphans = false;                // --orphans: the music files the database does not name too
    bool fromFiles = false;              // --from-files: the music files alone, by their tags
    bool syslog = false;                 // the library's messages to the system log too
    const char *copyTo = nullptr;        // null: no copy of the music
    const char *layout = nullptr;        // null: the default layout
    bool musicOnly = false;              // --music-only: the copy takes the music files alone
    bool covers = false;                 // --covers: cover.jpg or cover.png beside the copies
    bool tagCopies = false;              // --tag-copies: plays and rating in the copies' tags
    const char *database = nullptr;
    const char *outdir = nullptr;  // null: no export
};

// The name that stands for standard output as a FILE.
inline constexpr const char *kStandardOutput = "-";

// What reading the command line came to.
struct ParsedCommandLine {
    enum Action { kRun, kHelp, kVersion, kUsageError } action = kRun;
    std::string error;  // kUsageError: what is wrong, in one line
};

// Fills options from argv: the options, their values and the operands.
// What they ask for together is checked after (CheckRequest).
ParsedCommandLine ParseOptions(int argc, char **argv, Options *options);

// What --help prints.
const char *HelpText();

}  // namespace itdb2m3u
