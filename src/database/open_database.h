// The open database: the one object that holds what the library knows of
// an open database besides its public records. The ABI allows one open
// database per process (the track index is one global table); this object
// is that fact, and everything else the library keeps for the open
// database is a member of it.
//
// A handle is open from the start of an OpeniTunesDB that passed its
// argument checks (Begin), whatever that call returns, until CloseiTunesDB
// of that handle (Close). A host that closes after every open is therefore
// never refused. The read in between hands over what it made, once
// (Adopt).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/arena.h"
#include "common/working_allocator.h"
#include "itunesdb.h"
#include "text/whole_texts.h"

namespace itdb {

// The playlists that begin a playlist list (an mhsd chunk), in file order.
// A database with more lists than this holds (none known has more than a
// few) counts the later ones as part of the last one it noted: each of their
// playlists still gets a file of its own.
class ListStarts {
public:
    static constexpr std::size_t kCapacity = 16;

    // A list chunk was met: the next playlist created begins a list.
    void NoteList() { listPending_ = true; }
    // A playlist was created (in file order).
    void NotePlaylist(const ItdbPlaylist *playlist) {
        if (!listPending_) return;
        listPending_ = false;
        if (count_ < kCapacity) starts_[count_++] = playlist;
    }

    std::size_t Count() const { return count_; }
    const ItdbPlaylist *At(std::size_t i) const { return starts_[i]; }

private:
    const ItdbPlaylist *starts_[kCapacity] = {};
    std::size_t count_ = 0;
    bool listPending_ = false;
};

// What the Play Counts added to each track, in track-list order.
using SinceSyncCounts = std::vector<ItdbSinceSync, WorkingAllocator<ItdbSinceSync>>;

// Each Play Counts entry's own last-played time, in track-list order (0:
// the entry has none). The track's merged time may be the database's
// older one; only this one dates the plays since the sync.
using EntryPlayTimes = std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>>;

// What the player's own files added to the open database, besides the
// records they made (which lie in its arena with the others). What is
// taken in from them goes here.
struct PlayerAdditions {
    unsigned long playCounts = 0;    // Play Counts entries merged
    unsigned long shuffleStats = 0;  // iTunesStats entries merged
    // With no database read, the tracks and playlists a shuffle's iTunesSD gave.
    unsigned long shuffleTracks = 0;
    unsigned long shufflePlaylists = 0;
    char playCountsPath[PATH_MAX] = {};  // the file they came from; "" when none
    ItdbPlaylist *firstOnTheGo = nullptr;
    // The files the machine failed, carved from the read's arena.
    const ItdbPlayerFileFailure *firstFailure = nullptr;
    // What the Play Counts and iTunesStats entries added to each track, in
    // track-list order (one per track); empty when none were merged, or no
    // memory was had for them (logged).
    SinceSyncCounts sinceSync;
    // Each entry's own last-played time, beside sinceSync (as many).
    EntryPlayTimes playedAt;
    // The tracks made from the music files: how many, and the first.
    unsigned long fileTracks = 0;
    ItdbTrack *firstFileTrack = nullptr;
};

// What the library keeps for db besides its records, as a save or an
// export takes it, once: where the playlist lists begin and what the read
// carved, from the open database whatever handle is given (they name the
// open database's own records: a handle that holds other records, a copy
// of the open handle aside, finds none of its playlists among the list
// starts, so its playlists are one list); what the Play Counts added, only
// while db is the open database.
struct DatabaseExtras {
    const ListStarts *lists = nullptr;  // null: no database is open
    std::size_t carvedBytes = 0;        // by the read, of records and texts
    std::span<const ItdbSinceSync> sinceSync;
    std::span<const std::uint32_t> playedAt;  // beside sinceSync
};
DatabaseExtras ExtrasOf(const ItdbDatabase *db);

// What the Play Counts added to db's tracks: ExtrasOf(db).sinceSync.
std::span<const ItdbSinceSync> SinceSyncOf(const ItdbDatabase *db);
// The Play Counts entries' own last-played times: ExtrasOf(db).playedAt.
std::span<const std::uint32_t> EntryPlayTimesOf(const ItdbDatabase *db);

// The whole text of a slot's text of the open database's records (the
// slot's own where the slot holds all of it, and for any other text).
const char *WholeTextOf(const char *slot);

// What one read made for the open database, handed over when it ends.
struct ReadResults {
    // The arena the records and texts were carved from.
    Arena arena;
    ListStarts lists;
    PlayerAdditions player;
    // The whole texts of the slots that cut them.
    WholeTexts wholeTexts;
};

class OpenDatabase {
public:
    // Makes db the open database, with a fresh track index in phItemSet.
    // Null, with a log line and refused set to why, when another handle is
    // open (ITDB_FAILURE_ANOTHER_OPEN: nothing is touched then) or the index
    // cannot be made (ITDB_FAILURE_OUT_OF_MEMORY: db is open all the same,
    // and CloseiTunesDB follows).
    static OpenDatabase *Begin(ItdbDatabase *db, int &refused);

    // The open database, or null when none is open. Its list starts and
    // what the player's files added refer to its own records only: a
    // handle that holds other records finds nothing of theirs here.
    static const OpenDatabase *Current();

    // CloseiTunesDB: frees db's records (by giving back the arena kept for
    // them when db is the open database, else one by one) and leaves both
    // list heads empty; then, when db is the open database or none is
    // open, frees the track index and forgets the open database. 0, or -1
    // for a null handle.
    static int Close(ItdbDatabase *db);

    // Takes over what the read of the open database made; called once, as
    // the read ends.
    void Adopt(ReadResults &&results) { made_ = std::move(results); }

    ItdbDatabase *Handle() const { return handle_; }
    const ListStarts &Lists() const { return made_.lists; }
    const PlayerAdditions &Player() const { return made_.player; }
    const WholeTexts &Texts() const { return made_.wholeTexts; }
    // The arena the records were carved from; empty when the read made
    // nothing.
    const Arena &KeptArena() const { return made_.arena; }

private:
    ItdbDatabase *handle_ = nullptr;  // null: no database is open
    ReadResults made_;
};

}  // namespace itdb
