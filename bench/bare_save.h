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

// The host calls one SaveiTunesDB needs, and the files it writes in order.
// The calls' texts lie one after the other in one buffer each, so that the
// floor reads them at the least cost: the library has to find its own in
// its records.
struct SaveCalls {
    // One per playlist item of every playlist that writes a file: the key
    // the export asks the index with, each ending in its NUL.
    std::string keys;
    std::vector<std::size_t> keyAt;
    // One per entry written (the track list's music tracks with a title;
    // each playlist's items found in the index that are music): the path
    // the music test is asked about.
    std::string paths;
    std::vector<std::size_t> pathAt;
    std::vector<std::size_t> files;  // in order, into SaveOutput::opens
};

// Walks db as the export does and notes its host calls; db must be open
// (the open database). Throws when the files do not match output's files
// one to one.
SaveCalls SaveCallsOf(const ItdbDatabase &db, const SaveOutput &output);

// Every lookup, in the table phItemSet holds as the save finds it, one
// after the other; then every music test; then the directory made and each
// file written as WriteWhole writes it. Returns the count of answers found
// and music files, so no call can be left out.
std::uint64_t BareSave(const std::string &dir, const SaveOutput &output, const SaveCalls &calls);

}  // namespace itdb::bench
