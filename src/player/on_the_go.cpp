#include "player/on_the_go.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/allocator.h"
#include "common/arena.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/trace.h"
#include "file_system/player_tree.h"
#include "player/beside_database.h"
#include "player/player_file.h"
#include "records/records.h"
#include "text/text_store.h"

namespace itdb {
namespace {

constexpr PlayerFileFormat kOnTheGoFormat = {"mhpo", 0x14, 4};
constexpr std::uint32_t kTitleType = 1;

// The track list by position, made once for all the files that need it.
class TracksByPosition {
public:
    explicit TracksByPosition(const ItdbDatabase *db) : db_(db) {}
    ~TracksByPosition() { FreeWorking(tracks_); }
    TracksByPosition(const TracksByPosition &) = delete;
    TracksByPosition &operator=(const TracksByPosition &) = delete;

    // False when the table could not be had.
    bool Ready() {
        if (made_) return true;
        for (const ItdbTrack *t = db_->pFirstTrack; t; t = t->pNext) ++count_;
        if (count_ > 0) {
            tracks_ = static_cast<const ItdbTrack **>(AllocWorking(count_ * sizeof *tracks_));
            if (!tracks_) return false;
            std::size_t i = 0;
            for (const ItdbTrack *t = db_->pFirstTrack; t; t = t->pNext) tracks_[i++] = t;
        }
        made_ = true;
        return true;
    }
    std::size_t Count() const { return count_; }
    const ItdbTrack *At(std::size_t position) const { return tracks_[position]; }

private:
    const ItdbDatabase *db_;
    const ItdbTrack **tracks_ = nullptr;
    std::size_t count_ = 0;
    bool made_ = false;
};

constexpr std::string_view kNamePrefix = "On-The-Go ";

// The highest number of a playlist of the database's own named as these
// are, 0 when there is none. The desktop software keeps the playlists it
// took from the player under these names, and the next are numbered after
// them; a name taken twice would put two playlists in one exported file.
unsigned long HighestNumberTaken(const ItdbDatabase *db) {
    unsigned long highest = 0;
    for (const ItdbPlaylist *p = db->pFirstPlaylist; p; p = p->pNext) {
        if (!p->strings.szTitle) continue;
        const std::string_view title = p->strings.szTitle;
        if (!title.starts_with(kNamePrefix) || title.size() == kNamePrefix.size()) continue;
        const char *digits = title.data() + kNamePrefix.size();
        const char *end = title.data() + title.size();
        if (*digits < '0' || *digits > '9') continue;
        unsigned long n = 0;
        const auto [stop, error] = std::from_chars(digits, end, n);
        if (error == std::errc{} && stop == end && n > highest) highest = n;
    }
    return highest;
}

void FileName(unsigned long n, char (&name)[40]) {
    if (n == 0)
        std::snprintf(name, sizeof name, "%s", kOnTheGoName);
    else
        std::snprintf(name, sizeof name, "%s_%lu", kOnTheGoName, n);
}

// Gives the playlist its name, "On-The-Go number"; false when there was no
// memory for it (the playlist stays unnamed).
bool Name(Arena &arena, ItdbPlaylist &playlist, unsigned long number) {
    char name[40];
    std::snprintf(name, sizeof name, "%.*s%lu", static_cast<int>(kNamePrefix.size()), kNamePrefix.data(), number);
    const std::size_t length = std::strlen(name);
    char *text = nullptr;
    if (AllocSlotText(arena, &playlist.strings, kTitleType, length + 1, text) != 0) return false;
    std::memcpy(text, name, length + 1);
    return true;
}

// The playlist of one file, appended after last (null: the list is empty),
// named with number; null when no record could be had. whole is false when
// the playlist could not be made in full (its name or an item).
ItdbPlaylist *AppendPlaylist(Arena &arena, ItdbDatabase *db, ItdbPlaylist *last, const PlayerFile &file,
                             unsigned long number, const TracksByPosition &tracks, const char *path, bool &whole) {
    ItdbPlaylist *playlist = last;
    whole = false;
    if (NewPlaylist(arena, playlist, db->pFirstPlaylist) != 0) return nullptr;
    whole = Name(arena, *playlist, number);
    ItdbPlaylistItem *item = nullptr;
    std::uint32_t items = 0;
    std::uint32_t pastTheEnd = 0;
    for (std::uint32_t i = 0; whole && i < file.EntryCount(); ++i) {
        const std::uint32_t position = LoadLE32(file.Entry(i));
        if (position >= tracks.Count()) {
            ++pastTheEnd;
            continue;
        }
        // Without memory for an item the playlist holds those made so far.
        if (NewPlaylistItem(arena, item, *playlist) != 0) {
            whole = false;
            break;
        }
        item->header.track_id = tracks.At(position)->header.id;
        ++items;
    }
    playlist->header.item_count = items;
    if (pastTheEnd > 0)
        ITDB_LOG("%s: %lu positions past the %lu tracks skipped", path, static_cast<unsigned long>(pastTheEnd),
                 static_cast<unsigned long>(tracks.Count()));
    return playlist;
}

}  // namespace

ItdbPlaylist *ReadOnTheGoPlaylists(const char *databasePath, Arena &arena, ItdbDatabase *db) {
    ItdbPlaylist *last = db->pFirstPlaylist;
    while (last && last->pNext) last = last->pNext;
    ItdbPlaylist *first = nullptr;
    TracksByPosition tracks(db);
    const unsigned long taken = HighestNumberTaken(db);
    for (unsigned long n = 0;; ++n) {
        char name[40];
        FileName(n, name);
        BesidePath found;
        if (!FindBesideDatabase(databasePath, name, found)) break;
        PlayerFile file;
        // A file that cannot be used gives no playlist; the numbering goes on.
        if (!file.Read(found, kOnTheGoFormat)) continue;
        ITDB_TRACE("\n[file:%s, entries:%lu]\n", found.Name(), static_cast<unsigned long>(file.EntryCount()));
        if (file.EntryCount() == 0) continue;
        bool whole = false;
        ItdbPlaylist *playlist =
            tracks.Ready() ? AppendPlaylist(arena, db, last, file, taken + n + 1, tracks, found.path, whole) : nullptr;
        if (playlist) {
            last = playlist;
            if (!first) first = playlist;
        }
        // Data lost, said once; the database itself was read, and the open's
        // result stays its own. What was made is kept.
        if (!whole) {
            ITDB_LOG("no memory for the On-The-Go playlists");
            break;
        }
    }
    return first;
}

}  // namespace itdb
