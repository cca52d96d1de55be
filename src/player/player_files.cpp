/*
 * Looks up the player's files beside the database and chains up, in the order met, the ones the
 * machine failed to read. Nodes and path copies come from the arena. When it has no more to give,
 * one static record takes that failure and nothing further is noted.
 */
#include "player/player_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/log.h"

namespace itdb {
namespace {

// The failure noted when memory ran out for its note: one open at a time
// has one, until the next open's player files are read.
struct LastResort {
    ItdbPlayerFileFailure failure;
    char path[PATH_MAX];
};
LastResort g_lastResort;

}  // namespace

bool PlayerFiles::Find(const char *name, BesidePath &found) {
    switch (beside_.Find(name, found)) {
        case Lookup::kFound: return true;
        case Lookup::kMissing: return false;
        case Lookup::kFailed: break;
    }
    if (!directoryFailed_) {
        directoryFailed_ = true;
        ITDB_LOG("cannot read the directory %s: %s", beside_.Directory(), std::strerror(beside_.Error()));
        Failed(beside_.Directory(), beside_.Error());
    }
    return false;
}

void PlayerFiles::Failed(const char *path, int error) {
    if (exhausted_) return;
    const std::size_t length = std::strlen(path) + 1;
    auto *failure = static_cast<ItdbPlayerFileFailure *>(arena_.Zeroed(sizeof(ItdbPlayerFileFailure)));
    // The length counts the NUL. A path longer than one carving is not asked for and goes the way
    // of a failed allocation.
    char *copy = length <= kLargestCarving ? static_cast<char *>(arena_.Bytes(length)) : nullptr;
    if (failure && copy) {
        std::memcpy(copy, path, length);
        failure->path = copy;
    } else {
        // This record outlives the object, so what an earlier open left in it, its link included,
        // is wiped before it joins the chain.
        g_lastResort = LastResort{};
        std::snprintf(g_lastResort.path, sizeof g_lastResort.path, "%s", path);
        failure = &g_lastResort.failure;
        failure->path = g_lastResort.path;
        exhausted_ = true;
        ITDB_LOG("no memory to note what failed: the player's other files are not read");
    }
    failure->error = error;
    failure->cause = MakeError(CodeOfSystemError(error, error == EIO ? ITDB_E_READ_FAILED : ITDB_E_CANNOT_OPEN), error,
                               0, failure->path);
    if (last_)
        last_->pNext = failure;
    else
        first_ = failure;
    last_ = failure;
}

}  // namespace itdb
