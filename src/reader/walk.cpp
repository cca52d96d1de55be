// OpeniTunesDB: reads the file through a forward window and visits its
// chunks once, front to back.
//
// The walk is flat: a container's first child follows the container's
// header, so the walk steps over each chunk's header (over a whole mhod)
// into whatever comes next. Each chunk's code picks what to do with it.
#include "reader/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/allocator.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/sized_options.h"
#include "common/trace.h"
#include "headers/decoders.h"
#include "host/host_services.h"
#include "itunesdb.h"
#include "reader/database_state.h"
#include "reader/input.h"
#include "reader/records.h"
#include "reader/strings.h"
#include "reader/track_index.h"

namespace itdb {
namespace {

constexpr std::uint32_t kPrefixSize = 16;
constexpr std::uint32_t kDatabaseHeaderCopy = sizeof(ItdbDatabaseHeader);

struct ChunkPrefix {
    char code[4];
    std::uint32_t headerLength;
    std::uint32_t lengthOrCount;  // an mhod's total length, a list's count
    std::uint32_t kind;           // list type, string count or string type
};

enum class Context { kTrack, kPlaylist, kItem };

struct Walk {
    ItdbDatabase *db = nullptr;
    const std::uint8_t *chunk = nullptr;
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
    // Where the open database's playlist lists begin; null when the walk
    // reads for no open database.
    ListStarts *lists = nullptr;

    // The chunk's bytes, as many as its handler reads.
    const std::uint8_t *Chunk() const { return chunk; }
};

// Trace arguments: the prefix words print as non-negative numbers.
long AsLong(std::uint32_t v) { return static_cast<long>(v); }
unsigned Offset(const Walk &w) { return static_cast<unsigned>(w.offset); }

template <typename Header>
void CopyHeader(Header &header, const Walk &w) {
    const std::uint32_t n = std::min<std::uint32_t>(w.prefix.headerLength - kPrefixSize, sizeof(Header));
    std::memcpy(&header, w.Chunk() + kPrefixSize, n);
}

void OnDatabase(Walk &w) {
    std::memcpy(&w.db->header, w.Chunk() + kPrefixSize, kDatabaseHeaderCopy);
    ITDB_TRACE("0x%06X: Beginning of database.\n", Offset(w));
    DecodeDatabaseHeader(w.db);
}

void OnListSet(Walk &w) {
    if (w.lists) w.lists->NoteList();
    switch (w.prefix.kind) {
        case 1: ITDB_TRACE("0x%06X: List of Songs\n", Offset(w)); break;
        case 2: ITDB_TRACE("0x%06X: List of Playlists\n", Offset(w)); break;
        case 3: ITDB_TRACE("0x%06X: List of Podcast\n", Offset(w)); break;
        default: ITDB_TRACE("0x%06X: Unknown (%ld)\n", Offset(w), AsLong(w.prefix.kind)); break;
    }
}

void OnList(Walk &w) { ITDB_TRACE("0x%06X: %ld-item list\n", Offset(w), AsLong(w.prefix.lengthOrCount)); }

void OnTrack(Walk &w) {
    w.context = Context::kTrack;
    w.trackLive = NewTrack(w.track) == 0;
    if (!w.trackLive) return;
    if (!w.db->pFirstTrack) w.db->pFirstTrack = w.track;
    CopyHeader(w.track->header, w);
    ITDB_TRACE("0x%06X: %ld-property item\n", Offset(w), AsLong(w.prefix.kind));
    DecodeTrackHeader(w.track, static_cast<std::int32_t>(w.prefix.headerLength));
    EnterInIndex(w.track);
}

ItdbStrings *Receiver(Walk &w) {
    switch (w.context) {
        case Context::kTrack: return w.trackLive ? &w.track->strings : nullptr;
        case Context::kPlaylist: return w.playlistLive ? &w.playlist->strings : nullptr;
        case Context::kItem: return w.itemLive ? &w.item->strings : nullptr;
    }
    return nullptr;
}

void OnString(Walk &w) {
    ItdbStrings *strings = Receiver(w);
    if (!strings) return;
    StoreStringProperty(strings, w.prefix.kind, w.Chunk(), w.prefix.lengthOrCount, w.offset);
}

void OnPlaylist(Walk &w) {
    w.item = nullptr;
    w.itemLive = false;
    w.context = Context::kPlaylist;
    w.playlistLive = NewPlaylist(w.playlist) == 0;
    if (!w.playlistLive) return;
    if (!w.db->pFirstPlaylist) w.db->pFirstPlaylist = w.playlist;
    if (w.lists) w.lists->NotePlaylist(w.playlist);
    CopyHeader(w.playlist->header, w);
    ITDB_TRACE("0x%06X: %ld-property playlist\n", Offset(w), AsLong(w.prefix.kind));
    DecodePlaylistHeader(w.playlist, static_cast<std::int32_t>(w.prefix.headerLength));
}

void OnPlaylistItem(Walk &w) {
    if (!w.playlistLive) return;  // no playlist to hold it
    w.context = Context::kItem;
    w.itemLive = NewPlaylistItem(w.item, w.playlist) == 0;
    if (!w.itemLive) return;
    CopyHeader(w.item->header, w);
    ITDB_TRACE("0x%06X: %ld-property playlist item\n", Offset(w), AsLong(w.prefix.kind));
    DecodePlaylistItemHeader(w.item, static_cast<std::int32_t>(w.prefix.headerLength));
}

void OnUnknown(Walk &w) {
    ITDB_TRACE("0x%06X: %c%c %ld %ld %ld\n", Offset(w), w.prefix.code[2], w.prefix.code[3],
               AsLong(w.prefix.headerLength), AsLong(w.prefix.lengthOrCount), AsLong(w.prefix.kind));
}

// Only the code's last two characters count; the first match acts.
struct Handler {
    char suffix[2];
    void (*visit)(Walk &);
    // A string chunk is stepped over whole, by its total length; every other
    // kind by its header length.
    bool stepsOverWholeChunk;
    // Bytes from the chunk's start that the handler reads whatever the
    // header length says.
    std::uint32_t reads;
    // The most bytes of its step it may read besides (a header copy, a
    // text): what the window holds for it.
    std::uint32_t readsAtMost;
};
constexpr std::uint32_t kTrackRun = kPrefixSize + sizeof(ItdbTrackHeader);
constexpr std::uint32_t kPlaylistRun = kPrefixSize + sizeof(ItdbPlaylistHeader);
constexpr std::uint32_t kItemRun = kPrefixSize + sizeof(ItdbPlaylistItemHeader);
constexpr Handler kHandlers[] = {
    {{'b', 'd'}, OnDatabase, false, kPrefixSize + kDatabaseHeaderCopy, kPrefixSize},
    {{'s', 'd'}, OnListSet, false, kPrefixSize, kPrefixSize},
    {{'l', 't'}, OnList, false, kPrefixSize, kPrefixSize},
    {{'i', 't'}, OnTrack, false, kPrefixSize, kTrackRun},
    {{'o', 'd'}, OnString, true, kPrefixSize, kMostStringBytesRead},
    {{'l', 'p'}, OnList, false, kPrefixSize, kPrefixSize},
    {{'y', 'p'}, OnPlaylist, false, kPrefixSize, kPlaylistRun},
    {{'i', 'p'}, OnPlaylistItem, false, kPrefixSize, kItemRun},
};
constexpr Handler kUnknownChunk = {{0, 0}, OnUnknown, false, kPrefixSize, kPrefixSize};

constexpr bool FitsTheWindow() {
    for (const Handler &h : kHandlers)
        if (h.reads > kLargestRun || h.readsAtMost > kLargestRun) return false;
    return true;
}
static_assert(FitsTheWindow(), "the window holds whatever one handler reads");

// The longest run any chunk's handler may read.
constexpr std::uint32_t LongestRun() {
    std::uint32_t longest = kPrefixSize;
    for (const Handler &h : kHandlers) longest = std::max({longest, h.reads, h.readsAtMost});
    return longest;
}
constexpr std::uint32_t kLongestRun = LongestRun();

// The handler of a suffix is found in one look, not a chain of compares: a
// table indexed by a mix of the two characters in which no two handlers
// meet (checked below), the suffix then compared once.
constexpr std::size_t kSuffixTableSize = 64;
constexpr std::size_t SuffixIndex(char first, char second) {
    return (static_cast<unsigned char>(first) + 3u * static_cast<unsigned char>(second)) % kSuffixTableSize;
}
struct SuffixTable {
    const Handler *bySuffix[kSuffixTableSize] = {};
    bool distinct = true;
};
constexpr SuffixTable kSuffixTable = [] {
    SuffixTable t;
    for (const Handler &h : kHandlers) {
        const Handler *&slot = t.bySuffix[SuffixIndex(h.suffix[0], h.suffix[1])];
        if (slot) t.distinct = false;
        slot = &h;
    }
    return t;
}();
static_assert(kSuffixTable.distinct, "every handler has a slot of its own");

const Handler *FindHandler(const ChunkPrefix &prefix) {
    const Handler *h = kSuffixTable.bySuffix[SuffixIndex(prefix.code[2], prefix.code[3])];
    if (h && h->suffix[0] == prefix.code[2] && h->suffix[1] == prefix.code[3]) return h;
    return &kUnknownChunk;
}

ChunkPrefix ReadPrefix(const std::uint8_t *p) {
    ChunkPrefix prefix;
    std::memcpy(prefix.code, p, 4);
    prefix.headerLength = LoadLE32(p + 4);
    prefix.lengthOrCount = LoadLE32(p + 8);
    prefix.kind = LoadLE32(p + 12);
    return prefix;
}

// How far the walk moves past the chunk.
std::uint32_t StepOf(const ChunkPrefix &prefix, const Handler &handler) {
    return handler.stepsOverWholeChunk ? prefix.lengthOrCount : prefix.headerLength;
}

// The bytes from the chunk's start that its handler may read.
std::size_t RunOf(std::uint32_t step, const Handler &handler) {
    return std::max(handler.reads, std::min(step, handler.readsAtMost));
}

// A chunk came up short: the input failed under it, or the chunk runs past
// the image's end. The records read so far stay; the read ends here.
int ShortChunk(const Window &input, const Walk &w) {
    switch (input.Failure()) {
        case InputFailure::kNone: ITDB_LOG("malformed chunk at 0x%06X", Offset(w)); break;
        case InputFailure::kRead: ITDB_LOG("read failed at 0x%06X", Offset(w)); break;
        case InputFailure::kDamaged:
            ITDB_LOG("compressed database damaged at 0x%06X", static_cast<unsigned>(input.FailureOffset()));
            break;
        case InputFailure::kNoMemory: ITDB_LOG("no memory to read the database at 0x%06X", Offset(w)); break;
    }
    return -1;
}

// Visits every chunk; 0 when the walk reached the end of the image.
int WalkChunks(ItdbDatabase *db, Window &input) {
    Walk w;
    w.db = db;
    w.lists = ListStartsToFill(db);
    for (;;) {
        // Mostly the window holds whatever the chunk's handler may read;
        // else its prefix, and then its run, are fetched.
        const std::uint8_t *chunk = input.Held(w.offset, kLongestRun);
        std::size_t held = kLongestRun;
        if (!chunk) {
            held = input.Fetch(w.offset, kPrefixSize);
            if (held < kPrefixSize) {
                // The image ends between two chunks: the walk is done.
                if (held == 0 && input.Failure() == InputFailure::kNone) return 0;
                return ShortChunk(input, w);
            }
            chunk = input.Data();
        }
        w.prefix = ReadPrefix(chunk);
        ITDB_TRACE("\n[code:%c%c%c%c, this:0x%06X, next:0x%06lX, len:%ld, entries:%ld]\n", w.prefix.code[0],
                   w.prefix.code[1], w.prefix.code[2], w.prefix.code[3], Offset(w),
                   static_cast<unsigned long>(w.prefix.headerLength), AsLong(w.prefix.lengthOrCount),
                   AsLong(w.prefix.kind));
        const Handler &handler = *FindHandler(w.prefix);
        const std::uint32_t step = StepOf(w.prefix, handler);
        // The walk may move by step, and the handler read what it reads,
        // without leaving the image.
        if (held < kLongestRun) held = input.Fetch(w.offset, RunOf(step, handler));
        const bool fits = step >= kPrefixSize && held >= handler.reads && input.Holds(step);
        if (!fits) return ShortChunk(input, w);
        w.chunk = input.Data();
        handler.visit(w);
        w.offset += step;
        ITDB_TRACE("jump to 0x%06X\n", Offset(w));
    }
}

// Whether the file is a compressed database, from the few bytes that say
// so; a file that cannot be read here is left to the walk to find out.
bool Compressed(int fd, std::uint64_t size, std::uint32_t &headerLength) {
    std::uint8_t prefix[kPrefixSize];
    std::uint8_t flag[2];
    std::uint8_t zlibHeader[2];
    if (size < kCompressedFlagOffset + 2 || pread(fd, prefix, sizeof prefix, 0) != sizeof prefix) return false;
    if (prefix[2] != 'b' || prefix[3] != 'd') return false;
    headerLength = LoadLE32(prefix + 4);
    if (headerLength < kCompressedFlagOffset + 2 || std::uint64_t{headerLength} + 2 > size) return false;
    if (pread(fd, flag, sizeof flag, kCompressedFlagOffset) != sizeof flag) return false;
    if (pread(fd, zlibHeader, sizeof zlibHeader, static_cast<off_t>(headerLength)) != sizeof zlibHeader) return false;
    return IsCompressed(headerLength, LoadLE16(flag), zlibHeader[0], zlibHeader[1]);
}

int ReadDatabase(int fd, std::uint64_t size, ItdbDatabase *db, const ReadOptions &options) {
    FileSource file(fd, size, options.afterRead, options.hookContext);
    std::uint32_t headerLength = 0;
    // Records and texts come from one arena, given back by CloseiTunesDB;
    // the window's buffers are working memory, freed on return. Its helper
    // thread stays off while the trace is on.
    const ArenaScope arena(g_fDebug ? FetchAhead::kNo : FetchAhead::kYes);
    if (Compressed(fd, size, headerLength)) {
        InflatingSource inflating(file, headerLength, options.imageLimit);
        Window window(inflating, options.fill);
        return WalkChunks(db, window);
    }
    Window window(file, options.fill);
    return WalkChunks(db, window);
}

}  // namespace

int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size) {
    Window window(image, size);
    const ArenaScope arena;
    return WalkChunks(db, window);
}

int OpenDatabase(const char *path, ItdbDatabase *db, const ReadOptions &options) {
    if (!db) return -1;
    if (db->pFirstTrack || db->pFirstPlaylist) {
        // Records built now could not be linked into the handle.
        ITDB_LOG("database handle is already open");
        return -1;
    }
    // Another handle's database holds the track index: nothing is touched.
    if (!BeginOpen(db)) return -1;

    if (phItemSet) KORUSzHashFree(phItemSet);
    phItemSet = KORUSzHashAlloc(kIndexCapacity);
    if (!phItemSet) {
        ITDB_LOG("failed to alloc hash");
        return -1;
    }

    // O_NONBLOCK so that a FIFO cannot hang the host; it changes nothing
    // for a regular file.
    const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, S_IRUSR) : -1;
    if (fd < 0) {
        ITDB_LOG_IN("OpeniTunesDB", "failed to open(%s, O_RDONLY, S_IRUSR)\n", path ? path : "(null)");
        return -1;
    }

    int result = -1;
    // The size of what was opened: a file that is cut meanwhile ends
    // before it, and the read says so.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ITDB_LOG_IN("OpeniTunesDB", "failed to stat %s\n", path);
    } else if (S_ISDIR(st.st_mode) || st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
        // Chunk offsets are 32-bit. Hosts match on this line for these
        // files, whose mapping once failed; none is made any more.
        ITDB_LOG("mmap failed");
    } else {
        result = ReadDatabase(fd, static_cast<std::uint64_t>(st.st_size), db, options);
    }
    close(fd);
    return result;
}

}  // namespace itdb

extern "C" ITDB_API int OpeniTunesDB(const char *path, ItdbDatabase *db) {
    return itdb::OpenDatabase(path, db, itdb::ReadOptions{});
}

extern "C" ITDB_API int OpeniTunesDBEx(const char *path, ItdbDatabase *db, const ItdbOpenOptions *options) {
    ItdbOpenOptions taken;
    if (!itdb::TakeSizedOptions(options, taken)) {
        ITDB_LOG("unknown open options");
        return -1;
    }
    return itdb::OpenDatabase(path, db, itdb::ReadOptions{});
}
