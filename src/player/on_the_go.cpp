#include "player/on_the_go.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/allocator.h"
#include "common/arena.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/trace.h"
#include "file_system/player_tree.h"
#include "player/player_file.h"
#include "player/player_files.h"
#include "records/records.h"
#include "text/text_store.h"

namespace itdb {
namespace {

constexpr PlayerFileFormat kOnTheGoFormat = {"mhpo", 0x14, 4};
constexpr std::uint32_t kTitleType = 1;

// The track list by position, made once for all the files that need it,
// with whether each track's id is another track's too (a damaged
// database): an item names its track by id, so such a position may name
// the other one.
class TracksByPosition {
public:
    explicit TracksByPosition(const ItdbDatabase *db) : db_(db) {}
    ~TracksByPosition() {
        FreeWorking(tracks_);
        FreeWorking(shared_);
    }
    TracksByPosition(const TracksByPosition &) = delete;
    TracksByPosition &operator=(const TracksByPosition &) = delete;

    // False when the tables could not be had.
    bool Ready() {
        if (made_) return true;
        count_ = 0;
        for (const ItdbTrack *t = db_->pFirstTrack; t; t = t->pNext) ++count_;
        if (count_ > 0) {
            tracks_ = static_cast<const ItdbTrack **>(AllocWorking(count_ * sizeof *tracks_));
            shared_ = static_cast<bool *>(AllocWorking(count_ * sizeof *shared_));
            if (!tracks_ || !shared_ || !FindSharedIds()) {
                FreeWorking(tracks_);
                FreeWorking(shared_);
                tracks_ = nullptr;
                shared_ = nullptr;
                return false;
            }
        }
        made_ = true;
        return true;
    }
    std::size_t Count() const { return count_; }
    const ItdbTrack *At(std::size_t position) const { return tracks_[position]; }
    bool Shared(std::size_t position) const { return shared_[position]; }

private:
    // Fills tracks_ and shared_: ids sorted with their positions, so that
    // equal ids stand together.
    bool FindSharedIds() {
        struct Entry {
            std::uint32_t id;
            std::uint32_t position;
        };
        auto *byId = static_cast<Entry *>(AllocWorking(count_ * sizeof(Entry)));
        if (!byId) return false;
        std::size_t i = 0;
        for (const ItdbTrack *t = db_->pFirstTrack; t; t = t->pNext, ++i) {
            tracks_[i] = t;
            shared_[i] = false;
            byId[i] = {t->header.id, static_cast<std::uint32_t>(i)};
        }
        std::sort(byId, byId + count_, [](const Entry &a, const Entry &b) { return a.id < b.id; });
        for (i = 1; i < count_; ++i) {
            if (byId[i].id != byId[i - 1].id) continue;
            shared_[byId[i].position] = true;
            shared_[byId[i - 1].position] = true;
        }
        FreeWorking(byId);
        return true;
    }

    const ItdbDatabase *db_;
    const ItdbTrack **tracks_ = nullptr;
    bool *shared_ = nullptr;
    std::size_t count_ = 0;
    bool made_ = false;
};

constexpr std::string_view kNamePrefix = "On-The-Go ";
// A title holds at most 254 bytes; a number one digit longer than the
// longest it can hold, and the digits the files' count adds, fit here.
constexpr std::size_t kMostDigits = 288;

// The numbers of the On-The-Go playlists, as decimal text of any length:
// the database's own "On-The-Go N" (the desktop software keeps those it
// took in under these names) are passed, so that no name is taken twice
// (which would put two playlists in one exported file), and no number
// wraps.
class Numbering {
public:
    explicit Numbering(const ItdbDatabase *db) {
        for (const ItdbPlaylist *p = db->pFirstPlaylist; p; p = p->pNext) {
            if (!p->strings.szTitle) continue;
            std::string_view title = p->strings.szTitle;
            if (!title.starts_with(kNamePrefix)) continue;
            title.remove_prefix(kNamePrefix.size());
            if (title.empty() || title.find_first_not_of("0123456789") != std::string_view::npos) continue;
            // Its value: leading zeros do not count.
            const std::size_t significant = title.find_first_not_of('0');
            const std::string_view digits = significant == std::string_view::npos ? "0" : title.substr(significant);
            if (digits.size() > highest_.size() || (digits.size() == highest_.size() && digits > highest_))
                highest_ = digits;
        }
    }

    // "On-The-Go " and the number of the file n (0 for OTGPlaylistInfo):
    // the highest of the database's own, plus n + 1.
    void NameOf(unsigned long n, char (&name)[kNamePrefix.size() + kMostDigits + 1]) const {
        char added[24];
        const int addedLength = std::snprintf(added, sizeof added, "%lu", n + 1);
        // Digit by digit from the right, into sum backwards.
        char sum[kMostDigits];
        std::size_t length = 0;
        unsigned carry = 0;
        std::size_t a = highest_.size();
        auto b = static_cast<std::size_t>(addedLength);
        while ((a > 0 || b > 0 || carry > 0) && length < sizeof sum) {
            unsigned digit = carry;
            if (a > 0) digit += static_cast<unsigned>(highest_[--a] - '0');
            if (b > 0) digit += static_cast<unsigned>(added[--b] - '0');
            sum[length++] = static_cast<char>('0' + digit % 10);
            carry = digit / 10;
        }
        std::memcpy(name, kNamePrefix.data(), kNamePrefix.size());
        char *out = name + kNamePrefix.size();
        while (length > 0) *out++ = sum[--length];
        *out = '\0';
    }

private:
    std::string_view highest_;  // without leading zeros; empty: none
};

using PlaylistName = char[kNamePrefix.size() + kMostDigits + 1];

void FileName(unsigned long n, char (&name)[40]) {
    if (n == 0)
        std::snprintf(name, sizeof name, "%s", kOnTheGoName);
    else
        std::snprintf(name, sizeof name, "%s_%lu", kOnTheGoName, n);
}

// Gives the playlist its name; false when there was no memory for it.
bool Name(Arena &arena, ItdbPlaylist &playlist, const char *name) {
    const std::size_t length = std::strlen(name);
    char *text = nullptr;
    if (AllocSlotText(arena, &playlist.strings, kTitleType, length + 1, text) != 0) return false;
    std::memcpy(text, name, length + 1);
    return true;
}

// The playlist of one file, made whole but linked into no list; null when
// it could not be: error is then the cause (logged), 0 when the file was
// cut while it was read, which is not the machine's failure.
ItdbPlaylist *MakePlaylist(Arena &arena, PlayerFile &file, const char *name, TracksByPosition &tracks, const char *path,
                           int &error) {
    error = ENOMEM;
    ItdbPlaylist *playlist = nullptr;
    ItdbPlaylistItem *item = nullptr;
    std::uint32_t items = 0;
    std::uint32_t pastTheEnd = 0;
    std::uint32_t ambiguous = 0;
    // A list of its own: it joins the database's only once whole.
    ItdbPlaylist *alone = nullptr;
    bool made = tracks.Ready() && NewPlaylist(arena, playlist, alone) == 0 && Name(arena, *playlist, name);
    for (std::uint32_t i = 0; made && i < file.EntryCount(); ++i) {
        const std::uint8_t *entry = file.Entry(i, 4);
        if (!entry) {
            // Logged by the file.
            error = file.Status() == PlayerFileStatus::kFailed ? file.Error() : 0;
            return nullptr;
        }
        const std::uint32_t position = LoadLE32(entry);
        if (position >= tracks.Count()) {
            ++pastTheEnd;
            continue;
        }
        if (tracks.Shared(position)) ++ambiguous;
        made = NewPlaylistItem(arena, item, *playlist) == 0;
        if (made) {
            item->header.track_id = tracks.At(position)->header.id;
            ++items;
        }
    }
    if (!made) {
        ITDB_LOG("no memory for the On-The-Go playlist of %s: %s", path, std::strerror(ENOMEM));
        return nullptr;
    }
    playlist->header.item_count = items;
    const unsigned long trackCount = tracks.Count();
    if (pastTheEnd > 0 && ambiguous > 0)
        ITDB_LOG("%s: %lu positions past the %lu tracks skipped; %lu ambiguous (their track's id is another's too)",
                 path, static_cast<unsigned long>(pastTheEnd), trackCount, static_cast<unsigned long>(ambiguous));
    else if (pastTheEnd > 0)
        ITDB_LOG("%s: %lu positions past the %lu tracks skipped", path, static_cast<unsigned long>(pastTheEnd),
                 trackCount);
    else if (ambiguous > 0)
        ITDB_LOG("%s: %lu positions ambiguous (their track's id is another's too)", path,
                 static_cast<unsigned long>(ambiguous));
    return playlist;
}

}  // namespace

ItdbPlaylist *ReadOnTheGoPlaylists(PlayerFiles &files, ItdbDatabase *db) {
    ItdbPlaylist *last = db->pFirstPlaylist;
    while (last && last->pNext) last = last->pNext;
    ItdbPlaylist *first = nullptr;
    TracksByPosition tracks(db);
    const Numbering numbering(db);
    for (unsigned long n = 0; !files.Exhausted(); ++n) {
        char fileName[40];
        FileName(n, fileName);
        BesidePath found;
        if (!files.Find(fileName, found)) break;
        // A file that cannot be used or read gives no playlist; the
        // numbering goes on.
        PlayerFile file;
        const PlayerFileStatus opened = file.Open(found, kOnTheGoFormat);
        if (opened == PlayerFileStatus::kFailed) files.Failed(found.path, file.Error());
        if (opened != PlayerFileStatus::kReady) continue;
        ITDB_TRACE("\n[file:%s, entries:%lu]\n", found.Name(), static_cast<unsigned long>(file.EntryCount()));
        if (file.EntryCount() == 0) continue;
        PlaylistName name;
        numbering.NameOf(n, name);
        int error = 0;
        // What a playlist that cannot be made whole carved is given back:
        // the files after it get the room.
        const Arena::Mark mark = files.RecordArena().Position();
        ItdbPlaylist *playlist = MakePlaylist(files.RecordArena(), file, name, tracks, found.path, error);
        if (!playlist) {
            files.RecordArena().GoBackTo(mark);
            if (IsMachineFailure(error)) files.Failed(found.path, error);
            continue;
        }
        // Linked only now that it is whole.
        if (last)
            last->pNext = playlist;
        else
            db->pFirstPlaylist = playlist;
        last = playlist;
        if (!first) first = playlist;
    }
    return first;
}

}  // namespace itdb
