// One read of a database file, as one object: the descriptor, the byte
// source, the window over it, the walk's state, and what the read makes for
// the open database (the arena the records and texts are carved from, the
// list starts). The open makes one and it ends with the open; nothing
// global says that a read is on, and whatever allocates for the read is
// handed this object's arena by name. What it made is returned by value
// (Read): the open hands it to the player's files, then to the open
// database. The descriptor stays open until the reader ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "common/arena.h"
#include "common/little_endian.h"
#include "database/open_database.h"
#include "database/track_index.h"
#include "input/input.h"
#include "itunesdb.h"

namespace itdb {

// Why a read failed: the first cause, its errno and its image offset, as
// ItdbOpenReport says them (kind is an ItdbFailure).
struct OpenFailure {
    int kind = ITDB_FAILURE_NONE;
    int error = 0;
    std::uint64_t offset = 0;
};

// From this size of image on (about 150,000 tracks), the host's table
// outgrows what the caches keep of it while the walk fills them, and the
// tracks are entered in it once the walk is done (DeferredIndex). Below
// it, keeping them costs more than it saves (100,000 tracks, 170 MB: 0.3
// ms more, for the faults of the memory that keeps them).
inline constexpr std::uint64_t kDeferredIndexFrom = std::uint64_t{256} << 20;

// The knobs only tests turn, through the test hook TuneRead
// (common/test_hooks.h): the window's fill size, the largest image a
// compressed database may inflate to, a hook after each read(2) of the
// file, an image in memory to walk instead of the file (the tests walk
// images so, to compare the window with the whole file), and the size
// from which the index is entered after the walk. The shipped library
// reads with the defaults.
struct ReadKnobs {
    std::size_t fill = kDefaultFill;
    std::uint64_t imageLimit = kLargestImage;
    ReadHook afterRead = nullptr;
    void *hookContext = nullptr;
    const std::uint8_t *image = nullptr;
    std::uint32_t imageSize = 0;
    std::uint64_t deferredIndexFrom = kDeferredIndexFrom;
};

inline constexpr std::uint32_t kPrefixSize = 16;

// What a read of a database file of fileSize bytes is expected to carve
// from its arena: about nine tenths of the file (generated databases carve
// 0.87 of theirs; the rest of a file is headers the records leave out).
constexpr std::size_t ExpectedArenaBytes(std::uint64_t fileSize) { return static_cast<std::size_t>(fileSize / 10 * 9); }

struct ChunkPrefix {
    char code[4];  // in reading order (a byte-swapped file's reversed)
    std::uint32_t headerLength;
    std::uint32_t lengthOrCount;  // an mhod's total length, a list's count
    std::uint32_t kind;           // list type, string count or string type
};

enum class Context { kTrack, kPlaylist, kItem };

// Where the walk stands and which records it made last.
struct WalkState {
    const std::uint8_t *chunk = nullptr;  // the chunk's bytes, as many as its handler reads
    std::uint32_t offset = 0;
    ChunkPrefix prefix{};
    // The records created last, to which the next of their kind is linked.
    ItdbTrack *track = nullptr;
    ItdbPlaylist *playlist = nullptr;
    ItdbPlaylistItem *item = nullptr;
    // False after a failed allocation: that record's children have no home
    // and are skipped until the next record of the kind is made.
    bool trackLive = false;
    bool playlistLive = false;
    // Likewise for an item: the strings after a failed mhip are its own,
    // not the previous item's.
    bool itemLive = false;
    Context context = Context::kTrack;
    // The order of every number of the file, from its first chunk's code.
    FileOrder order = FileOrder::kLittleEndian;
};

// The order of a file from its first chunk's code (four bytes). Only a
// code's last two characters pick its handler, so "..bd" opens a
// little-endian database, and "db.." (each code reversed) a byte-swapped
// one; a code that reads both ways is little-endian.
inline FileOrder OrderOfFirstCode(const std::uint8_t *code) {
    const bool little = code[2] == 'b' && code[3] == 'd';
    return !little && code[1] == 'b' && code[0] == 'd' ? FileOrder::kBigEndian : FileOrder::kLittleEndian;
}
// Whether code is a database's own: "mhbd", or "dbhm" byte-swapped.
inline bool IsDatabaseCode(const std::uint8_t *code) {
    return std::memcmp(code, "mhbd", 4) == 0 || std::memcmp(code, "dbhm", 4) == 0;
}

// What one read of a database file gives the open: its result (0 when
// the whole file was read and every record, text and index entry kept),
// the first cause of a failure, and what it made.
struct DatabaseRead {
    int result = -1;
    OpenFailure failure;
    ReadResults made;
};

class Reader {
public:
    // A read into db's lists.
    explicit Reader(ItdbDatabase &db) : db_(&db) {}
    // Closes the descriptor and frees the working memory.
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Reads the file at path into the handle, whose lists are empty and
    // whose track index is the open database's: every record is linked
    // into it and carved from the arena returned. Failures are logged.
    // Once per reader.
    DatabaseRead Read(const char *path);

    ItdbDatabase *Database() const { return db_; }
    Window &InputWindow() { return *window_; }
    WalkState &State() { return walk_; }
    // What the read makes for the open database.
    Arena &RecordArena() { return made_.arena; }
    ListStarts &Lists() { return made_.lists; }
    WholeTexts &Texts() { return made_.wholeTexts; }

    // A record, a text or an index entry of the chunk at offset could not
    // be made: the first is logged; the read then fails, with what it kept.
    void NoteLost(std::uint32_t offset);
    // The track read at offset, for the host's table: in a large database
    // entered with the others once the walk is done (EnterIndex); in a
    // smaller one, whose table stays in the caches, at once.
    void Index(const ItdbTrack *track, std::uint32_t offset) {
        if (deferIndex_) {
            if (index_.Keep(track, offset)) return;
            // No memory to keep it: what is kept goes first, in order.
            EnterIndex();
        }
        if (EnterInIndex(track) != 0) NoteLost(offset);
    }
    // Enters the tracks kept for the table: when the walk ends, and before
    // any failure is noted, so that failures are noted in the order of
    // their chunks whenever the table refuses an entry.
    void EnterIndex() {
        index_.Enter([this](std::uint32_t offset) { NoteLost(offset); });
    }
    // The read's result: walked (0 when the walk reached the end), or -1
    // when anything was lost.
    int Result(int walked) const { return lost_ ? -1 : walked; }

    // The first cause of the read's failure; later ones are not kept.
    void NoteFailure(int kind, int error = 0, std::uint64_t offset = 0) {
        EnterIndex();
        if (failure_.kind == ITDB_FAILURE_NONE) failure_ = {kind, error, offset};
    }
    const OpenFailure &Failure() const { return failure_; }
    // Whether the image begins with a database chunk: a file that does not
    // and cannot be walked is no database, rather than a damaged one.
    bool BeginsWithDatabase() const { return beginsWithDatabase_; }

private:
    // Opens the file at path, checks what was opened, and sets up the
    // window over it (inflating a compressed database); or the window over
    // the knobs' image, when they name one. 0, or -1 with the failure
    // logged.
    int OpenFile(const char *path, const ReadKnobs &knobs);
    void OverImage(const ReadKnobs &knobs);

    ItdbDatabase *db_;
    int fd_ = -1;
    std::optional<FileSource> file_;
    std::optional<InflatingSource> inflating_;
    std::optional<Window> window_;
    std::uint8_t *spareEnd_ = nullptr;  // the window's buffer, from the arena
    std::size_t fill_ = 0;
    ReadResults made_;
    WalkState walk_;
    DeferredIndex index_;
    bool deferIndex_ = false;
    bool lost_ = false;
    OpenFailure failure_;
    bool beginsWithDatabase_ = false;
};

}  // namespace itdb
