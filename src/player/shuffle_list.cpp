/*
 * Reads a track list in either of two layouts, told apart by the first bytes, into a ShuffleList.
 * ReadShuffleList opens the file and hands it to a ListReader, which holds declared counts and
 * table lengths against the file size before it sizes a vector, then goes record by record. A
 * damaged record only raises the damaged count, while a failed read stops the walk. With an
 * outcome other than kReady the caller gets an empty list.
 */
#include "player/shuffle_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/little_endian.h"
#include "common/log.h"
#include "player/shuffle_file.h"
#include "text/utf16_decoder.h"

namespace itdb {
namespace {

// The 3rd/4th generation's parts.
constexpr std::uint32_t kHeaderSize = 64;
constexpr std::uint32_t kTrackTableHead = 20;  // "hths", length, count, 8 zero bytes
constexpr std::uint32_t kTrackRecord = 372;
constexpr std::uint32_t kPlaylistTableHead = 12;  // "hphs", length, count
constexpr std::uint32_t kPlaylistHead = 44;
constexpr std::uint32_t kPathBytes = 256;
// The 1st/2nd generation's.
constexpr std::uint32_t kOldHeaderSize = 18;
constexpr std::uint32_t kOldEntrySize = 558;
// The path field ends at 33 + 522 = 555, right where the two flag bytes start, at 555 and 556 of
// the 558.
constexpr std::uint32_t kOldPathAt = 33;
constexpr std::uint32_t kOldPathBytes = 522;
// A stored 10 becomes 2560 ms. The largest 24-bit value times 256 is 0xFFFFFF00, which still fits
// 32 bits.
constexpr std::uint32_t kOldTimeStep = 256;  // ms

// Narrows an offset for the log's %06X; no read uses the result.
unsigned Hex(std::uint64_t offset) { return static_cast<unsigned>(offset); }

// A path the player can play: from the root of its disk, never above it
// (a ".." component would name a file off the player).
bool StaysOnPlayer(const WorkingString &path) {
    // Goes through the path one component at a time. In "/a/../b" the component from 3 to 5 is
    // "..", so the path is refused, while "/a..b" passes because its component is longer than two
    // characters.
    if (path.empty() || path[0] != '/') return false;
    std::size_t at = 0;
    while (at < path.size()) {
        // After the last slash find gives npos, which min turns into the path's size; at then
        // passes the size and the loop ends.
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end - at == 2 && path[at] == '.' && path[at + 1] == '.') return false;
        at = end + 1;
    }
    return true;
}

// The path up to its first NUL, as stored.
bool TakeUtf8Path(const std::uint8_t *p, std::size_t n, WorkingString &path) {
    // A field filled to its last byte has no NUL, and then all n bytes are the path. A NUL in the
    // first byte makes the path empty and the result false.
    const auto *end = static_cast<const std::uint8_t *>(std::memchr(p, 0, n));
    path.assign(reinterpret_cast<const char *>(p), end ? static_cast<std::size_t>(end - p) : n);
    return !path.empty();
}

// UTF-16LE units up to the first zero unit, as UTF-8.
bool TakeUtf16Path(const std::uint8_t *p, std::size_t n, WorkingString &path) {
    std::size_t units = 0;
    while (units * 2 + 1 < n && LoadLE16(p + units * 2) != 0) ++units;
    // Room for the largest field: 522 bytes are 261 units, and a unit takes at most 3 bytes of
    // UTF-8, so 783. The slack is kept out of the size the decoder is given. A caller with a
    // longer field would need a larger buffer.
    char text[3 * kOldPathBytes / 2 + kConvertSlack];
    const std::size_t bytes = DecodeUtf16ToUtf8(p, units * 2, text, sizeof text - kConvertSlack);
    path.assign(text, bytes);
    return !path.empty();
}

// Fills the list as it reads, so a Read() that ends early leaves it half filled, and
// ReadShuffleList empties it. It holds references only: file and list must outlive it.
class ListReader {
public:
    ListReader(ShuffleFile &file, ShuffleList &list) : file_(file), list_(list) {}

    PlayerFileStatus Read() {
        std::uint8_t head[kHeaderSize] = {};
        // A file under 64 bytes can still be a whole old list, since 18 bytes with a count of 0
        // are enough. What the file does not fill of head stays zero.
        const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(file_.Size(), kHeaderSize));
        if (headBytes < kOldHeaderSize) return NotOne("too short for its header");
        if (!file_.Read(0, head, headBytes)) return Stopped();
        if (std::memcmp(head, "bdhs", 4) == 0) return ReadBdhs(head, headBytes);
        // The old form is recognised by the header length at byte 6, which must read 18.
        if (LoadBE24(head + 6) == kOldHeaderSize) return ReadOld(head);
        return NotOne("not an iTunesSD file");
    }

private:
    PlayerFileStatus NotOne(const char *why) {
        ITDB_LOG("%s: %s", file_.Path(), why);
        return PlayerFileStatus::kUnusable;
    }
    // A read that failed under the checks: the file was cut or the machine
    // failed it (logged by the file).
    PlayerFileStatus Stopped() const {
        // A read refused for its range leaves the file's status at kReady. Passed on as it is,
        // that would report success, so it becomes kUnusable.
        return file_.Status() == PlayerFileStatus::kReady ? PlayerFileStatus::kUnusable : file_.Status();
    }
    void LeftOut(const char *what, std::size_t index, std::uint64_t offset, const char *why) {
        ITDB_LOG("%s: %s %lu at 0x%06X %s: left out", file_.Path(), what, static_cast<unsigned long>(index),
                 Hex(offset), why);
        ++list_.damaged;
    }

    // The whole table counts as one damaged item, however many playlists it declares.
    void TableLeftOut(std::uint64_t offset, const char *why) {
        ITDB_LOG("%s: playlist table at 0x%06X %s: playlists left out", file_.Path(), Hex(offset), why);
        ++list_.damaged;
    }

    PlayerFileStatus ReadOld(const std::uint8_t *head) {
        list_.generation = ShuffleGeneration::kFirstOrSecond;
        // The size is worked out in 64 bits, because a 24-bit count times 558 can pass 32 bits.
        // For 3 tracks the file must hold 18 + 1674 = 1692 bytes.
        const std::uint32_t count = LoadBE24(head);
        // What the header declares is checked against the file first.
        if (!file_.Holds(kOldHeaderSize, std::uint64_t{count} * kOldEntrySize)) {
            ITDB_LOG("%s: cut short: %llu bytes for %lu tracks", file_.Path(),
                     static_cast<unsigned long long>(file_.Size()), static_cast<unsigned long>(count));
            return PlayerFileStatus::kUnusable;
        }
        list_.tracks.resize(count);
        std::uint8_t entry[kOldEntrySize];
        for (std::uint32_t i = 0; i < count; ++i) {
            // Entries follow each other without a table: entry 2 starts at 18 + 2 * 558 = 1134.
            const std::uint64_t at = kOldHeaderSize + std::uint64_t{i} * kOldEntrySize;
            if (!file_.Read(at, entry, sizeof entry)) return Stopped();
            ShuffleTrack &t = list_.tracks[i];
            // Each continue from here on leaves slot i where it is with usable still false. Past
            // this check the slot may already hold times and flags, so usable has to be asked
            // before they are used.
            if (LoadBE24(entry) != kOldEntrySize) {
                LeftOut("track", i, at, "has another length");
                continue;
            }
            t.startMs = LoadBE24(entry + 6) * kOldTimeStep;
            t.stopMs = LoadBE24(entry + 15) * kOldTimeStep;
            t.volume = static_cast<std::int32_t>(LoadBE24(entry + 24));
            t.type = LoadBE24(entry + 27);
            t.playInShuffle = entry[555];
            t.rememberPosition = entry[556];
            if (!TakeUtf16Path(entry + kOldPathAt, kOldPathBytes, t.path)) {
                LeftOut("track", i, at, "has no path");
                continue;
            }
            if (!StaysOnPlayer(t.path)) {
                LeftOut("track", i, at, "names no file on the player");
                continue;
            }
            t.usable = true;
        }
        return PlayerFileStatus::kReady;
    }

    PlayerFileStatus ReadBdhs(const std::uint8_t *head, std::size_t headBytes) {
        list_.generation = ShuffleGeneration::kThirdOrFourth;
        // The size comes first, because in a shorter head the fields past its end are zeros and
        // not the file's own.
        if (headBytes < kHeaderSize || LoadLE32(head + 8) < kHeaderSize || !file_.Holds(0, LoadLE32(head + 8)))
            return NotOne("header length does not fit the file");
        // A count of 1000 makes the check below ask for a file of at least 1000 * (4 + 372) =
        // 376000 bytes before the vector is sized.
        const std::uint32_t count = LoadLE32(head + 12);
        const std::uint32_t playlists = LoadLE32(head + 16);
        // Without tracks no playlist index could be valid, so neither table is looked at and the
        // empty list is a good result.
        if (count == 0) return PlayerFileStatus::kReady;
        const std::uint32_t table = LoadLE32(head + 36);
        std::uint8_t tableHead[kTrackTableHead];
        // Every track takes its offset and its record: a count the file
        // cannot hold costs nothing.
        if (!file_.Holds(0, std::uint64_t{count} * (4 + kTrackRecord)) || !file_.Holds(table, kTrackTableHead)) {
            ITDB_LOG("%s: %lu tracks do not fit the file", file_.Path(), static_cast<unsigned long>(count));
            return PlayerFileStatus::kUnusable;
        }
        if (!file_.Read(table, tableHead, sizeof tableHead)) return Stopped();
        // The table must repeat the header's count and be long enough for its head and one offset
        // per track: 10 tracks need 20 + 40 = 60 bytes. A longer table is accepted.
        const std::uint32_t tableLength = LoadLE32(tableHead + 4);
        if (std::memcmp(tableHead, "hths", 4) != 0 || LoadLE32(tableHead + 8) != count ||
            tableLength < kTrackTableHead + std::uint64_t{count} * 4 || !file_.Holds(table, tableLength)) {
            ITDB_LOG("%s: track table at 0x%06X does not match its header", file_.Path(), Hex(table));
            return PlayerFileStatus::kUnusable;
        }
        list_.tracks.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t word[4];
            if (!file_.Read(table + kTrackTableHead + std::uint64_t{i} * 4, word, sizeof word)) return Stopped();
            // A track left out also comes back as kReady; another status means a read failed, and
            // that ends the whole list.
            if (const PlayerFileStatus s = ReadTrack(i, LoadLE32(word)); s != PlayerFileStatus::kReady) return s;
        }
        // Comes after the tracks, because playlist indices are checked against the number of track
        // slots.
        ReadPlaylists(LoadLE32(head + 40), playlists);
        // A file cut during the playlists still gives kReady: the tracks are complete by then, and
        // the playlists read so far stay. Only a failure of the machine is passed on.
        return file_.Status() == PlayerFileStatus::kFailed ? PlayerFileStatus::kFailed : PlayerFileStatus::kReady;
    }

    PlayerFileStatus ReadTrack(std::uint32_t i, std::uint32_t at) {
        if (!file_.Holds(at, kTrackRecord)) {
            LeftOut("track", i, at, "runs past the end");
            return PlayerFileStatus::kReady;
        }
        std::uint8_t r[kTrackRecord];
        if (!file_.Read(at, r, sizeof r)) return Stopped();
        // The record may declare more than 372 bytes, and the surplus is ignored. A smaller
        // length, or one that runs past the file, drops the track.
        if (std::memcmp(r, "rths", 4) != 0 || LoadLE32(r + 4) < kTrackRecord || !file_.Holds(at, LoadLE32(r + 4))) {
            LeftOut("track", i, at, "is no track record");
            return PlayerFileStatus::kReady;
        }
        ShuffleTrack &t = list_.tracks[i];
        t.startMs = LoadLE32(r + 8);
        t.stopMs = LoadLE32(r + 12);
        t.volume = static_cast<std::int32_t>(LoadLE32(r + 16));
        t.type = LoadLE32(r + 20);
        t.bookmarkMs = LoadLE32(r + 280);
        t.playInShuffle = r[284];
        t.rememberPosition = r[285];
        t.gaplessAlbum = r[286];
        t.pregap = LoadLE32(r + 288);
        t.postgap = LoadLE32(r + 292);
        t.samples = LoadLE32(r + 296);
        t.gaplessData = LoadLE32(r + 304);
        t.albumId = LoadLE32(r + 312);
        t.trackNumber = LoadLE16(r + 316);
        t.discNumber = LoadLE16(r + 318);
        t.dbid = LoadLE64(r + 328);
        t.artistId = LoadLE32(r + 336);
        // The path field covers bytes 24 to 279, up to the bookmark at 280.
        if (!TakeUtf8Path(r + 24, kPathBytes, t.path)) {
            LeftOut("track", i, at, "has no path");
            return PlayerFileStatus::kReady;
        }
        if (!StaysOnPlayer(t.path)) {
            LeftOut("track", i, at, "names no file on the player");
            return PlayerFileStatus::kReady;
        }
        t.usable = true;
        return PlayerFileStatus::kReady;
    }

    // The playlists are read only when their table matches the header; a
    // damaged one is left out, the tracks stay.
    void ReadPlaylists(std::uint32_t table, std::uint32_t declared) {
        if (declared == 0) return;
        std::uint8_t tableHead[kPlaylistTableHead];
        if (!file_.Holds(table, kPlaylistTableHead)) {
            TableLeftOut(table, "runs past the end");
            return;
        }
        // Returns without a word here: the file has logged the failure, and ReadBdhs asks its
        // status afterwards.
        if (!file_.Read(table, tableHead, sizeof tableHead)) return;
        const std::uint32_t length = LoadLE32(tableHead + 4);
        const std::uint32_t count = LoadLE32(tableHead + 8);
        if (std::memcmp(tableHead, "hphs", 4) != 0 || count != declared ||
            length < kPlaylistTableHead + std::uint64_t{count} * 4 || !file_.Holds(table, length)) {
            TableLeftOut(table, "does not match its header");
            return;
        }
        // The offsets are taken as the last words of the table, so its head may be longer than 12
        // bytes. A table at 1000 with length 32 and count 3 has them from 1000 + 32 - 12 = 1020
        // on.
        const std::uint64_t offsets = std::uint64_t{table} + length - std::uint64_t{count} * 4;
        list_.playlists.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t word[4];
            if (!file_.Read(offsets + std::uint64_t{i} * 4, word, sizeof word)) return;
            if (!ReadPlaylist(i, LoadLE32(word))) return;
        }
    }

    // False when a read failed (the file was cut, or the machine failed).
    bool ReadPlaylist(std::uint32_t i, std::uint32_t at) {
        std::uint8_t h[kPlaylistHead];
        if (!file_.Holds(at, kPlaylistHead)) {
            LeftOut("playlist", i, at, "runs past the end");
            return true;
        }
        if (!file_.Read(at, h, sizeof h)) return false;
        const std::uint32_t length = LoadLE32(h + 4);
        const std::uint32_t count = LoadLE32(h + 8);
        const std::uint32_t type = LoadLE32(h + 24);
        // The length must cover the 44-byte head and four bytes per index, and must lie in the
        // file. That bounds count by the file's size before the resize below.
        if (std::memcmp(h, "lphs", 4) != 0 || length < kPlaylistHead + std::uint64_t{count} * 4 ||
            !file_.Holds(at, length) || type < kShuffleMaster || type > kShuffleAudiobooks) {
            LeftOut("playlist", i, at, "is no playlist");
            return true;
        }
        // Built apart and moved into the list only after its last index has passed, so giving up
        // midway leaves nothing behind.
        ShufflePlaylist list;
        list.type = type;
        list.dbid = LoadLE64(h + 16);
        list.tracks.resize(count);
        // The indices in pieces, each one checked.
        constexpr std::uint32_t kPiece = 256;
        std::uint8_t piece[4 * kPiece];
        for (std::uint32_t done = 0; done < count;) {
            // 600 indices come in pieces of 256, 256 and 88, so the stack buffer stays at 1024
            // bytes.
            const std::uint32_t n = std::min(count - done, kPiece);
            if (!file_.Read(std::uint64_t{at} + kPlaylistHead + std::uint64_t{done} * 4, piece, 4 * std::size_t{n}))
                return false;
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t index = LoadLE32(piece + 4 * k);
                // Compared with all the slots, including tracks left out, so a playlist can name a
                // track whose usable is false.
                if (index >= list_.tracks.size()) {
                    LeftOut("playlist", i, at, "names a track that is not there");
                    // One bad index drops the whole playlist, but true lets the reading go on with
                    // the next.
                    return true;
                }
                list.tracks[done + k] = index;
            }
            done += n;
        }
        list_.playlists.push_back(std::move(list));
        return true;
    }

    ShuffleFile &file_;
    ShuffleList &list_;
};

}  // namespace

// Clears list and error first, so nothing of an earlier call shows through; error is set again
// only with kFailed.
PlayerFileStatus ReadShuffleList(const char *path, ShuffleList &list, int &error) {
    list = ShuffleList{};
    error = 0;
    ShuffleFile file;
    PlayerFileStatus status = file.Open(path);
    if (status == PlayerFileStatus::kReady) {
        try {
            status = ListReader(file, list).Read();
        } catch (const std::bad_alloc &) {
            ITDB_LOG("no memory to read %s: %s", path, std::strerror(ENOMEM));
            // Drops what was read before memory ran out, so the caller never sees part of a list.
            list = ShuffleList{};
            error = ENOMEM;
            return PlayerFileStatus::kFailed;
        }
    }
    if (status == PlayerFileStatus::kFailed) error = file.Error();
    if (status != PlayerFileStatus::kReady) list = ShuffleList{};
    return status;
}

}  // namespace itdb
