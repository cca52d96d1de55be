// --copy-to: every track's file copied off the player (or its music alone)
// into a folder of its own, under names made from the tags, and the path of
// each copy for the playlists that point at the copies.
#pragma once

#include <string>
#include <vector>

#include "copy_names.h"
#include "itunesdb.h"

namespace itdb2m3u {

struct CopyRequest {
    const char *folder = nullptr;  // where the copies go
    std::string player;            // in front of each track's path: its file on the player
    // Per track, where its file was found in another case (FindTrackFiles);
    // null or an empty entry: player and the track's path.
    const std::vector<std::string> *trackFiles = nullptr;
    Layout layout;
    // Only the tracks the host's music test takes, each where the layout
    // says; else every track with a file, each kind of media but music
    // under a folder of its own.
    bool musicOnly = false;
    // Each album folder of the copies gets the art embedded in them
    // (covers.h).
    bool covers = false;
    // Each copy gets the track's plays and rating in its own tags
    // (play_tags.h), written before it takes its name; a copy there
    // already is then made anew, since its tags may be out of date.
    bool tagCopies = false;
    int level = 1;  // verbosity: 0 prints nothing but failures
    // When set, kept up to date for a signal handler: the files to copy
    // (once known) and those copied so far.
    volatile unsigned long *filesTotal = nullptr;
    volatile unsigned long *filesCopied = nullptr;
};

struct CopyOutcome {
    bool complete = false;  // every track copied has its copy
    // Per track of the track list, in order: the absolute path of its copy,
    // or empty when it has none.
    std::vector<std::string> paths;
};

// Copies db's tracks as request asks, telling standard error what
// goes on and what failed.
CopyOutcome CopyMusic(const ItdbDatabase &db, const CopyRequest &request);

}  // namespace itdb2m3u
