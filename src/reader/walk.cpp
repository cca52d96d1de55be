// The chunk walk: visits the chunks of the reader's window once, front to
// back.
//
// The walk is flat: a container's first child follows the container's
// header, so the walk steps over each chunk's header (over a whole mhod)
// into whatever comes next. Each chunk's code picks what to do with it.
#include "reader/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "chunk_headers/decoders.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/trace.h"
#include "database/track_index.h"
#include "input/input.h"
#include "itunesdb.h"
#include "reader/reader.h"
#include "records/records.h"
#include "text/text_store.h"

namespace itdb {
namespace {

constexpr std::uint32_t kDatabaseHeaderCopy = sizeof(ItdbDatabaseHeader);

// Trace arguments: the prefix words print as non-negative numbers.
long AsLong(std::uint32_t v) { return static_cast<long>(v); }
unsigned Offset(const WalkState &w) { return static_cast<unsigned>(w.offset); }

template <typename Header>
void CopyHeader(Header &header, const WalkState &w) {
    const std::uint32_t n = std::min<std::uint32_t>(w.prefix.headerLength - kPrefixSize, sizeof(Header));
    std::memcpy(&header, w.chunk + kPrefixSize, n);
}

template <FileOrder kOrder>
void OnDatabase(Reader &r) {
    const WalkState &w = r.State();
    ItdbDatabase *db = r.Database();
    std::memcpy(&db->header, w.chunk + kPrefixSize, kDatabaseHeaderCopy);
    ITDB_TRACE("0x%06X: Beginning of database.\n", Offset(w));
    DecodeDatabaseHeader(db, kOrder);
}

void OnListSet(Reader &r) {
    const WalkState &w = r.State();
    r.Lists().NoteList();
    switch (w.prefix.kind) {
        case 1: ITDB_TRACE("0x%06X: List of Songs\n", Offset(w)); break;
        case 2: ITDB_TRACE("0x%06X: List of Playlists\n", Offset(w)); break;
        case 3: ITDB_TRACE("0x%06X: List of Podcast\n", Offset(w)); break;
        default: ITDB_TRACE("0x%06X: Unknown (%ld)\n", Offset(w), AsLong(w.prefix.kind)); break;
    }
}

void OnList(Reader &r) {
    const WalkState &w = r.State();
    ITDB_TRACE("0x%06X: %ld-item list\n", Offset(w), AsLong(w.prefix.lengthOrCount));
}

template <FileOrder kOrder>
void OnTrack(Reader &r) {
    WalkState &w = r.State();
    w.context = Context::kTrack;
    w.trackLive = NewTrack(r.RecordArena(), w.track, r.Database()->pFirstTrack) == 0;
    if (!w.trackLive) {
        r.NoteLost(w.offset);
        return;
    }
    CopyHeader(w.track->header, w);
    ITDB_TRACE("0x%06X: %ld-property item\n", Offset(w), AsLong(w.prefix.kind));
    DecodeTrackHeader(w.track, w.prefix.headerLength, kOrder);
    r.Index(w.track, w.offset);
}

ItdbStrings *Receiver(WalkState &w) {
    switch (w.context) {
        case Context::kTrack: return w.trackLive ? &w.track->strings : nullptr;
        case Context::kPlaylist: return w.playlistLive ? &w.playlist->strings : nullptr;
        case Context::kItem: return w.itemLive ? &w.item->strings : nullptr;
    }
    return nullptr;
}

// A byte-swapped string chunk's bytes as the little-endian one's: the guard
// word and every UTF-16 unit of the text (big-endian there) swapped into
// scratch, as much of the chunk as the store reads. An odd last byte
// stays where it is, as the store takes it in either order.
const std::uint8_t *AsLittleEndianString(const WalkState &w, std::uint8_t (&scratch)[kMostStringBytesRead]) {
    constexpr std::uint32_t kGuard = 20;
    constexpr std::uint32_t kText = 40;
    const std::uint32_t held = std::min(w.prefix.lengthOrCount, kMostStringBytesRead);
    std::memcpy(scratch, w.chunk, held);
    if (held >= kGuard + 4) StoreLE32(scratch + kGuard, Load32(w.chunk + kGuard, w.order));
    for (std::uint32_t at = kText; at + 2 <= held; at += 2) StoreLE16(scratch + at, Load16(w.chunk + at, w.order));
    return scratch;
}

template <FileOrder kOrder>
void OnString(Reader &r) {
    WalkState &w = r.State();
    if (SlotIndexForType(w.prefix.kind) < 0) return;  // nothing to keep
    ItdbStrings *strings = Receiver(w);
    if (!strings) return;
    std::uint8_t scratch[kMostStringBytesRead];
    const std::uint8_t *chunk = kOrder == FileOrder::kBigEndian ? AsLittleEndianString(w, scratch) : w.chunk;
    if (StoreSlotText(r.RecordArena(), strings, w.prefix.kind, chunk, w.prefix.lengthOrCount, w.offset, &r.Texts()) !=
        0)
        r.NoteLost(w.offset);
}

template <FileOrder kOrder>
void OnPlaylist(Reader &r) {
    WalkState &w = r.State();
    w.item = nullptr;
    w.itemLive = false;
    w.context = Context::kPlaylist;
    w.playlistLive = NewPlaylist(r.RecordArena(), w.playlist, r.Database()->pFirstPlaylist) == 0;
    if (!w.playlistLive) {
        r.NoteLost(w.offset);
        return;
    }
    r.Lists().NotePlaylist(w.playlist);
    CopyHeader(w.playlist->header, w);
    ITDB_TRACE("0x%06X: %ld-property playlist\n", Offset(w), AsLong(w.prefix.kind));
    DecodePlaylistHeader(w.playlist, w.prefix.headerLength, kOrder);
}

template <FileOrder kOrder>
void OnPlaylistItem(Reader &r) {
    WalkState &w = r.State();
    if (!w.playlistLive) return;  // no playlist to hold it
    w.context = Context::kItem;
    w.itemLive = NewPlaylistItem(r.RecordArena(), w.item, *w.playlist) == 0;
    if (!w.itemLive) {
        r.NoteLost(w.offset);
        return;
    }
    CopyHeader(w.item->header, w);
    ITDB_TRACE("0x%06X: %ld-property playlist item\n", Offset(w), AsLong(w.prefix.kind));
    DecodePlaylistItemHeader(w.item, w.prefix.headerLength, kOrder);
}

void OnUnknown(Reader &r) {
    const WalkState &w = r.State();
    ITDB_TRACE("0x%06X: %c%c %ld %ld %ld\n", Offset(w), w.prefix.code[2], w.prefix.code[3],
               AsLong(w.prefix.headerLength), AsLong(w.prefix.lengthOrCount), AsLong(w.prefix.kind));
}

// What a chunk's code makes the walk do.
enum class Visit : std::uint8_t { kDatabase, kListSet, kList, kTrack, kString, kPlaylist, kItem, kUnknown };

// Only the code's last two characters count; the first match acts.
struct Handler {
    char suffix[2];
    Visit visit;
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
    {{'b', 'd'}, Visit::kDatabase, false, kPrefixSize + kDatabaseHeaderCopy, kPrefixSize},
    {{'s', 'd'}, Visit::kListSet, false, kPrefixSize, kPrefixSize},
    {{'l', 't'}, Visit::kList, false, kPrefixSize, kPrefixSize},
    {{'i', 't'}, Visit::kTrack, false, kPrefixSize, kTrackRun},
    {{'o', 'd'}, Visit::kString, true, kPrefixSize, kMostStringBytesRead},
    {{'l', 'p'}, Visit::kList, false, kPrefixSize, kPrefixSize},
    {{'y', 'p'}, Visit::kPlaylist, false, kPrefixSize, kPlaylistRun},
    {{'i', 'p'}, Visit::kItem, false, kPrefixSize, kItemRun},
};
constexpr Handler kUnknownChunk = {{0, 0}, Visit::kUnknown, false, kPrefixSize, kPrefixSize};

constexpr bool FitsTheWindow() {
    for (const Handler &h : kHandlers)
        if (h.reads > kLargestRun || h.readsAtMost > kLargestRun) return false;
    return true;
}
static_assert(FitsTheWindow(), "the window holds whatever one handler reads");

// The longest run a chunk's handler may read, each handler's cut at limit.
constexpr std::uint32_t LongestRun(std::uint32_t limit) {
    std::uint32_t longest = kPrefixSize;
    for (const Handler &h : kHandlers) longest = std::max({longest, h.reads, std::min(h.readsAtMost, limit)});
    return longest;
}
// What the window is asked to hold at once: every handler's run for a
// chunk of usual size (a string chunk's text to its first 1024 bytes, all
// a slot reads). The rare longer text, kept whole beside its slot, fetches
// its run after.
constexpr std::uint32_t kUsualRun = LongestRun(40 + 1024);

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

// From the chunk's own bytes rather than the prefix's copy in the walk's
// state, which is stored just before. A byte-swapped file's codes are
// reversed: their last two characters are its first two.
template <FileOrder kOrder>
const Handler *FindHandler(const std::uint8_t *chunk) {
    constexpr bool swapped = kOrder == FileOrder::kBigEndian;
    const char third = static_cast<char>(chunk[swapped ? 1 : 2]);
    const char fourth = static_cast<char>(chunk[swapped ? 0 : 3]);
    const Handler *h = kSuffixTable.bySuffix[SuffixIndex(third, fourth)];
    if (h && h->suffix[0] == third && h->suffix[1] == fourth) return h;
    return &kUnknownChunk;
}

template <FileOrder kOrder>
ChunkPrefix ReadPrefix(const std::uint8_t *p) {
    ChunkPrefix prefix;
    std::memcpy(prefix.code, p, 4);
    if constexpr (kOrder == FileOrder::kBigEndian) std::reverse(std::begin(prefix.code), std::end(prefix.code));
    prefix.headerLength = Load32(p + 4, kOrder);
    prefix.lengthOrCount = Load32(p + 8, kOrder);
    prefix.kind = Load32(p + 12, kOrder);
    return prefix;
}

// The handler's work, in the walk's own loop: a switch the compiler can
// inline, not a call through a pointer for every chunk.
template <FileOrder kOrder>
void VisitChunk(Reader &r, Visit visit) {
    switch (visit) {
        case Visit::kDatabase: OnDatabase<kOrder>(r); return;
        case Visit::kListSet: OnListSet(r); return;
        case Visit::kList: OnList(r); return;
        case Visit::kTrack: OnTrack<kOrder>(r); return;
        case Visit::kString: OnString<kOrder>(r); return;
        case Visit::kPlaylist: OnPlaylist<kOrder>(r); return;
        case Visit::kItem: OnPlaylistItem<kOrder>(r); return;
        case Visit::kUnknown: OnUnknown(r); return;
    }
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
int ShortChunk(Reader &r, const Window &input, const WalkState &w) {
    switch (input.Failure()) {
        case InputFailure::kNone:
            r.NoteFailure(r.BeginsWithDatabase() ? ITDB_FAILURE_DAMAGED : ITDB_FAILURE_NOT_A_DATABASE, 0, w.offset);
            ITDB_LOG("malformed chunk at 0x%06X", Offset(w));
            break;
        case InputFailure::kRead:
            r.NoteFailure(ITDB_FAILURE_READ_FAILED, input.FailureError(), w.offset);
            ITDB_LOG("read failed at 0x%06X", Offset(w));
            break;
        case InputFailure::kDamaged:
            r.NoteFailure(ITDB_FAILURE_COMPRESSED_DAMAGED, 0, input.FailureOffset());
            ITDB_LOG("compressed database damaged at 0x%06X", static_cast<unsigned>(input.FailureOffset()));
            break;
        case InputFailure::kNoMemory:
            r.NoteFailure(ITDB_FAILURE_OUT_OF_MEMORY, ENOMEM, w.offset);
            ITDB_LOG("no memory to read the database at 0x%06X", Offset(w));
            break;
    }
    return -1;
}

// The walk of a file in one order: every number's order known where the
// code is made, not tested at each field.
template <FileOrder kOrder>
int WalkInOrder(Reader &r) {
    Window &input = r.InputWindow();
    WalkState &w = r.State();
    for (;;) {
        // Mostly the window holds whatever the chunk's handler may read;
        // else its prefix, and then its run, are fetched.
        const std::uint8_t *chunk = input.FetchIfHeld(w.offset, kUsualRun);
        std::size_t held = kUsualRun;
        if (!chunk) {
            held = input.Fetch(w.offset, kPrefixSize);
            if (held < kPrefixSize) {
                // The image ends between two chunks: the walk is done.
                if (held == 0 && input.Failure() == InputFailure::kNone) return 0;
                return ShortChunk(r, input, w);
            }
            chunk = input.Data();
        }
        w.prefix = ReadPrefix<kOrder>(chunk);
        ITDB_TRACE("\n[code:%c%c%c%c, this:0x%06X, next:0x%06lX, len:%ld, entries:%ld]\n", w.prefix.code[0],
                   w.prefix.code[1], w.prefix.code[2], w.prefix.code[3], Offset(w),
                   static_cast<unsigned long>(w.prefix.headerLength), AsLong(w.prefix.lengthOrCount),
                   AsLong(w.prefix.kind));
        const Handler &handler = *FindHandler<kOrder>(chunk);
        const std::uint32_t step = StepOf(w.prefix, handler);
        // The walk may move by step, and the handler read what it reads,
        // without leaving the image.
        const std::size_t run = RunOf(step, handler);
        if (held < run) held = input.Fetch(w.offset, run);
        const bool fits = step >= kPrefixSize && held >= handler.reads && input.ReadAndDropTo(step);
        if (!fits) return ShortChunk(r, input, w);
        w.chunk = input.Data();
        VisitChunk<kOrder>(r, handler.visit);
        w.offset += step;
        ITDB_TRACE("jump to 0x%06X\n", Offset(w));
    }
}

}  // namespace

int WalkChunks(Reader &r) {
    const int walked = r.State().order == FileOrder::kBigEndian ? WalkInOrder<FileOrder::kBigEndian>(r)
                                                                : WalkInOrder<FileOrder::kLittleEndian>(r);
    r.EnterIndex();
    return walked;
}

}  // namespace itdb
