// The floor of SaveiTunesDB with the host's work it requires: the bare
// write, plus one index lookup per playlist item with the key the export
// uses, plus one music test per entry the export writes, on the same path
// texts.
#pragma once

#include <string>
#include <vector>

#include "baselines.h"
#include "itunesdb.h"

namespace itdb::bench {

// The host calls one SaveiTunesDB needs for each file it writes, in order:
// for a playlist file, those of the playlist that writes it.
struct SaveCalls {
    struct File {
        std::size_t contents = 0;         // into SaveOutput::opens (and contents)
        std::vector<std::string> keys;    // one per playlist item
        std::vector<const char *> paths;  // one per entry written
    };
    std::vector<File> files;
};

// Walks db as the export does and notes its host calls. The paths are the
// records' own texts: db must stay open (the open database) while they are
// used. Throws when the files do not match output's files one to one.
SaveCalls SaveCallsOf(const ItdbDatabase &db, const SaveOutput &output);

// For each file: the lookups in the table phItemSet holds and the music
// tests, then its one open, write and close, as BareWrite does it. Returns
// the count of answers found and music files, so no call can be left out.
std::uint64_t BareSave(const std::string &dir, const SaveOutput &output, const SaveCalls &calls);

}  // namespace itdb::bench
