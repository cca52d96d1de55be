// OpeniTunesDB: maps the file and visits its chunks once, front to back.
//
// The walk is flat: a container's first child follows the container's
// header, so the walk steps over each chunk's header (over a whole mhod)
// into whatever comes next. Each chunk's code picks what to do with it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/allocator.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/trace.h"
#include "headers/decoders.h"
#include "host/host_services.h"
#include "itunesdb.h"
#include "reader/records.h"
#include "reader/strings.h"
#include "reader/track_index.h"

namespace itdb {
namespace {

constexpr std::uint32_t kPrefixSize = 16;
constexpr std::uint32_t kDatabaseHeaderCopy = sizeof(ItdbDatabaseHeader);
constexpr int kIndexCapacity = 1024;

struct ChunkPrefix {
    char code[4];
    std::uint32_t headerLength;
    std::uint32_t lengthOrCount;  // an mhod's total length, a list's count
    std::uint32_t kind;           // list type, string count or string type
};

enum class Context { kTrack, kPlaylist, kItem };

struct Walk {
    ItdbDatabase *db = nullptr;
    const std::uint8_t *base = nullptr;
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
    Context context = Context::kTrack;

    const std::uint8_t *Chunk() const { return base + offset; }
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
        case Context::kItem: return w.item ? &w.item->strings : nullptr;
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
    w.context = Context::kPlaylist;
    w.playlistLive = NewPlaylist(w.playlist) == 0;
    if (!w.playlistLive) return;
    if (!w.db->pFirstPlaylist) w.db->pFirstPlaylist = w.playlist;
    CopyHeader(w.playlist->header, w);
    ITDB_TRACE("0x%06X: %ld-property playlist\n", Offset(w), AsLong(w.prefix.kind));
    DecodePlaylistHeader(w.playlist, static_cast<std::int32_t>(w.prefix.headerLength));
}

void OnPlaylistItem(Walk &w) {
    if (!w.playlistLive) return;  // no playlist to hold it
    if (NewPlaylistItem(w.item, w.playlist) != 0) return;
    CopyHeader(w.item->header, w);
    ITDB_TRACE("0x%06X: %ld-property playlist item\n", Offset(w), AsLong(w.prefix.kind));
    DecodePlaylistItemHeader(w.item, static_cast<std::int32_t>(w.prefix.headerLength));
    w.context = Context::kItem;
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
};
constexpr Handler kHandlers[] = {
    {{'b', 'd'}, OnDatabase, false, kPrefixSize + kDatabaseHeaderCopy},
    {{'s', 'd'}, OnListSet, false, kPrefixSize},
    {{'l', 't'}, OnList, false, kPrefixSize},
    {{'i', 't'}, OnTrack, false, kPrefixSize},
    {{'o', 'd'}, OnString, true, kPrefixSize},
    {{'l', 'p'}, OnList, false, kPrefixSize},
    {{'y', 'p'}, OnPlaylist, false, kPrefixSize},
    {{'i', 'p'}, OnPlaylistItem, false, kPrefixSize},
};
constexpr Handler kUnknownChunk = {{0, 0}, OnUnknown, false, kPrefixSize};

const Handler *FindHandler(const ChunkPrefix &prefix) {
    for (const Handler &h : kHandlers)
        if (h.suffix[0] == prefix.code[2] && h.suffix[1] == prefix.code[3]) return &h;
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

// Whether the walk may move by step, and the handler read what it reads,
// without leaving the file.
bool ChunkFits(std::uint32_t step, const Handler &handler, std::uint32_t remaining) {
    return step >= kPrefixSize && step <= remaining && handler.reads <= remaining;
}

// Visits every chunk; 0 when the walk reached the end of the file.
int WalkChunks(ItdbDatabase *db, const std::uint8_t *base, std::uint32_t size) {
    Walk w;
    w.db = db;
    w.base = base;
    while (w.offset < size) {
        const std::uint32_t remaining = size - w.offset;
        if (remaining < kPrefixSize) {
            ITDB_LOG("malformed chunk at 0x%06X", Offset(w));
            return -1;
        }
        w.prefix = ReadPrefix(w.Chunk());
        ITDB_TRACE("\n[code:%c%c%c%c, this:0x%06X, next:0x%06lX, len:%ld, entries:%ld]\n", w.prefix.code[0],
                   w.prefix.code[1], w.prefix.code[2], w.prefix.code[3], Offset(w),
                   static_cast<unsigned long>(w.prefix.headerLength), AsLong(w.prefix.lengthOrCount),
                   AsLong(w.prefix.kind));
        const Handler &handler = *FindHandler(w.prefix);
        const std::uint32_t step = StepOf(w.prefix, handler);
        if (!ChunkFits(step, handler, remaining)) {
            ITDB_LOG("malformed chunk at 0x%06X", Offset(w));
            return -1;
        }
        handler.visit(w);
        w.offset += step;
        ITDB_TRACE("jump to 0x%06X\n", Offset(w));
    }
    return 0;
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int OpeniTunesDB(const char *path, ItdbDatabase *db) {
    using namespace itdb;
    if (!db) return -1;
    if (db->pFirstTrack || db->pFirstPlaylist) {
        // Records built now could not be linked into the handle.
        ITDB_LOG("database handle is already open");
        return -1;
    }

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
        ITDB_LOG_IN("failed to open(%s, O_RDONLY, S_IRUSR)\n", path ? path : "(null)");
        return -1;
    }

    int result = -1;
    // The size of what was opened, so a file replaced meanwhile cannot make
    // the mapping outrun it.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ITDB_LOG_IN("failed to stat %s\n", path);
    } else if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
        // Chunk offsets are 32-bit; an empty file cannot be mapped.
        ITDB_LOG("mmap failed");
    } else {
        const auto size = static_cast<std::size_t>(st.st_size);
        void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            ITDB_LOG("mmap failed");
        } else {
            // Records and texts come from one arena, given back by CloseiTunesDB.
            const ArenaScope arena;
            result = WalkChunks(db, static_cast<const std::uint8_t *>(map), static_cast<std::uint32_t>(size));
            munmap(map, size);
        }
    }
    close(fd);
    return result;
}
