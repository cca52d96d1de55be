// What the command line asks for, checked before anything is read: the
// database file (the one under a mount point given as DATABASE), where the
// player's files are, and the copy.
#pragma once

#include <optional>
#include <string>

#include "copy_music.h"
#include "options.h"
#include "outcome.h"

namespace itdb2m3u {

struct Request {
    std::string database;     // the file to read
    bool underMount = false;  // found under a mount point given as DATABASE
    bool hasMusic = false;    // that mount point holds the music folder
    // In front of every exported path: the prefix, or the mount point, made
    // absolute without a trailing '/' ("" is the root; "/" with -r). None
    // when neither was given.
    std::optional<std::string> prefix;
    CopyRequest copy;  // with --copy-to
};

// Every usage error of options, in one place: the line that says what is
// wrong with the first, or nothing. databaseIsDirectory: DATABASE names a
// directory, a mount point that gives the player's files. The layout that
// --layout names goes to *layout.
std::optional<std::string> CheckUsage(const Options &options, bool databaseIsDirectory, Layout *layout);

// The request options make, or nothing, said in outcome, when they make
// none: a usage error, or no database under the mount point.
std::optional<Request> CheckRequest(const Options &options, Outcome &outcome);

}  // namespace itdb2m3u
