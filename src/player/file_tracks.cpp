/*
 * Turns the music files on a player into track records appended to a database already held in
 * memory, and lists them in one new playlist. AddFileTracks finds the music folder, optionally
 * gathers the paths the database already names, then lets the folder walk call TrackMaker once per
 * file. Each track is carved from the arena, entered in the index and only then linked, so the
 * list never holds a half-made one. Because new tracks go at the tail, the first of them is enough
 * to reach the rest, which is how the playlist is filled afterwards. Failures are gathered along
 * the way and returned with the count.
 */
#include "player/file_tracks.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/allocator.h"
#include "common/log.h"
#include "database/track_index.h"
#include "player/made_tracks.h"
#include "player/music_folders.h"
#include "player/player_files.h"
#include "records/records.h"
#include "tags/file_tags.h"
#include "text/text_store.h"

namespace itdb {
namespace {

constexpr const char *kPlayerMusic = "/iPod_Control/Music/";

// Where "FOLDER/NAME" starts in a track's path below the music folder,
// each of its first two components in any case; null when it is not there.
const char *BelowMusic(const char *path) {
    // Leading slashes are skipped, so "/iPod_Control/Music/F00/ABCD.mp3" gives "F00/ABCD.mp3", the
    // same form the walk's files have from folderAt on. The result points into path and owns
    // nothing.
    if (!path) return nullptr;
    while (*path == '/') ++path;
    for (const char *component : {"iPod_Control", "Music"}) {
        const std::size_t length = std::strlen(component);
        // The comparison must come first: only when it matches is path known to be at least length
        // bytes long, which makes reading path[length] valid. The slash test refuses a longer name
        // such as "Music2".
        if (strncasecmp(path, component, length) != 0 || path[length] != '/') return nullptr;
        path += length + 1;
    }
    return path;
}

// The paths the database's tracks name below the music folder, sorted in
// any case, as the player's own disk compares names.
class NamedPaths {
public:
    ~NamedPaths() { FreeWorking(paths_); }

    // False when there was no memory for them.
    bool Take(const ItdbDatabase &db) {
        // Two passes over the list: the first counts, so that the array is allocated once at its
        // exact size, the second fills it. The entries borrow the tracks' own strings, which must
        // stay in place while Names is in use.
        std::size_t count = 0;
        for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext)
            if (BelowMusic(t->strings.szPath)) ++count;
        if (count == 0) return true;
        paths_ = static_cast<const char **>(AllocWorking(count * sizeof *paths_));
        if (!paths_) return false;
        for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext)
            if (const char *below = BelowMusic(t->strings.szPath)) paths_[count_++] = below;
        std::qsort(paths_, count_, sizeof *paths_, Compare);
        return true;
    }

    bool Names(const char *below) const {
        // With no entries paths_ is still null, so the count is tested before bsearch is given the
        // array.
        return count_ > 0 && std::bsearch(&below, paths_, count_, sizeof *paths_, Compare) != nullptr;
    }

private:
    // Sorting and searching must share this order, or bsearch would miss entries. Both arguments
    // point to array elements, themselves pointers, which is why Names passes the address of
    // below.
    static int Compare(const void *a, const void *b) {
        return strcasecmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
    }
    const char **paths_ = nullptr;
    std::size_t count_ = 0;
};

// Each file of the walk becomes a track, linked only once whole.
class TrackMaker : public MusicVisitor {
public:
    TrackMaker(ItdbDatabase &db, Arena &arena, PlayerFiles &failures, const NamedPaths *named)
        : db_(db), arena_(arena), failures_(failures), named_(named) {
        // One pass finds both the highest id and the tail, so each later file is numbered and
        // appended without walking the list again.
        for (ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) {
            if (t->header.id > highestId_) highestId_ = t->header.id;
            last_ = t;
        }
    }

    bool Visit(const MusicFile &file) noexcept override {
        const char *below = file.path + file.folderAt;
        if (named_ && named_->Names(below)) return true;
        // Make takes the next id by incrementing, which at this value would wrap round to 0; the
        // walk stops instead, and the tracks made so far stay.
        if (highestId_ == UINT32_MAX) {
            ITDB_LOG("no track id left for %s", file.path);
            return false;
        }
        // Taken before anything is carved, so a failure in Make or in the index gives back all the
        // arena space of this one track.
        const Arena::Mark mark = arena_.Position();
        ItdbTrack *track = Make(file, below);
        if (!track || EnterInIndex(track) != 0) {
            arena_.GoBackTo(mark);
            ITDB_LOG("no memory for the track of %s: %s", file.path, std::strerror(ENOMEM));
            failures_.Failed(file.path, ENOMEM);
            return false;
        }
        if (last_)
            last_->pNext = track;
        else
            db_.pFirstTrack = track;
        last_ = track;
        // Marks where the made tracks begin, which differs from the list's head when the database
        // already had tracks.
        if (!first_) first_ = track;
        ++count_;
        return true;
    }

    void Failed(const char *path, int error) noexcept override { failures_.Failed(path, error); }

    ItdbTrack *First() const { return first_; }
    unsigned long Count() const { return count_; }

private:
    ItdbTrack *Make(const MusicFile &file, const char *below) {
        ItdbTrack *track = nullptr;
        ItdbTrack *alone = nullptr;
        if (NewTrack(arena_, track, alone) != 0) return nullptr;
        FileFacts facts;
        // The texts land in the track's slots while the tags are being read, so a title still null
        // further down means that the tags gave none.
        TrackTexts texts(arena_, *track);
        if (ReadFileTags(file.fd, file.path, facts, texts) != TagRead::kRead) return nullptr;
        ItdbTrackHeader &h = track->header;
        h.id = ++highestId_;
        h.visible = 1;
        h.filetype = facts.filetype;
        h.compilation_flag = facts.compilation ? 1 : 0;
        // The record's size has 32 bits; a larger file is held at the maximum rather than wrapped
        // to a small number.
        h.size = file.size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(file.size);
        h.length = facts.lengthMs;
        h.track_number = facts.trackNumber;
        h.total_tracks = facts.totalTracks;
        h.year = facts.year;
        h.bitrate = facts.bitrate;
        h.sample_rate = facts.sampleRate;
        h.disc_number = facts.discNumber;
        h.total_discs = facts.totalDiscs;
        h.media_type = facts.mediaType;
        h.season_number = facts.seasonNumber;
        h.episode_number = facts.episodeNumber;
        h.movie_file_flag = (facts.mediaType & (kMediaMovie | kMediaMusicVideo | kMediaTVShow)) ? 1 : 0;
        if (!track->strings.szTitle) {
            // The file's name without its extension, which the copy's name
            // would repeat.
            const char *name = std::strrchr(below, '/');
            name = name ? name + 1 : below;
            const char *dot = std::strrchr(name, '.');
            // The last dot ends the title: "F00/ABCD.mp3" gives "ABCD", and "A.B.mp3" gives "A.B".
            // A name whose only dot comes first is kept whole, as cutting there would leave
            // nothing.
            const std::size_t length = dot && dot != name ? static_cast<std::size_t>(dot - name) : std::strlen(name);
            if (!PutText(arena_, track->strings, &ItdbStrings::szTitle, name, length)) return nullptr;
        }
        char path[PATH_MAX];
        const int n = std::snprintf(path, sizeof path, "%s%s", kPlayerMusic, below);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return nullptr;
        if (!PutText(arena_, track->strings, &ItdbStrings::szPath, path, static_cast<std::size_t>(n))) return nullptr;
        return track;
    }

    ItdbDatabase &db_;
    Arena &arena_;
    PlayerFiles &failures_;
    const NamedPaths *named_;
    std::uint32_t highestId_ = 0;
    ItdbTrack *last_ = nullptr;
    ItdbTrack *first_ = nullptr;
    unsigned long count_ = 0;
};

// The playlist of the tracks from first, linked once whole before
// `before` (null: at the end of db's playlists); false when there was no
// memory for it.
bool AddPlaylist(ItdbDatabase &db, Arena &arena, const char *name, bool master, const ItdbTrack *first,
                 const ItdbPlaylist *before) {
    // The lambda moves its captured first along pNext to the list's end, so it yields just the
    // made tracks as long as they are the tail.
    ItdbPlaylist *playlist = MakePlaylist(arena, name, [&first](std::uint32_t &id) {
        if (!first) return false;
        id = first->header.id;
        first = first->pNext;
        return true;
    });
    if (!playlist) return false;
    playlist->header.is_master = master ? 1 : 0;
    LinkPlaylist(db, *playlist, before);
    return true;
}

}  // namespace

FileTracks AddFileTracks(const char *path, ItdbDatabase &db, Arena &arena, FileTracksOf which,
                         const ItdbPlaylist *before) {
    FileTracks added;
    if (!path) return added;
    PlayerFiles failures(path, arena);
    char music[PATH_MAX];
    int error = 0;
    if (!FindMusicFolder(path, music, error)) {
        if (error != 0) {
            ITDB_LOG("cannot find the music folder of %s: %s", path, std::strerror(error));
            failures.Failed(path, error);
        }
        added.firstFailure = failures.FirstFailure();
        return added;
    }
    NamedPaths named;
    // The paths are taken before the maker links anything, so they are those of the database's own
    // tracks.
    if (which == FileTracksOf::kFilesNotNamed && !named.Take(db)) {
        ITDB_LOG("no memory for the paths of the database's tracks: %s", std::strerror(ENOMEM));
        failures.Failed(music, ENOMEM);
        added.firstFailure = failures.FirstFailure();
        return added;
    }
    TrackMaker maker(db, arena, failures, which == FileTracksOf::kFilesNotNamed ? &named : nullptr);
    WalkMusicFolders(music, maker);
    // A walk that stopped early is treated like a finished one: the tracks linked until then are
    // counted and listed.
    added.count = maker.Count();
    added.first = maker.First();
    if (added.count > 0) {
        char name[PATH_MAX];
        if (which == FileTracksOf::kEveryFile) PlayerName(music, name);
        const bool listed = AddPlaylist(db, arena, which == FileTracksOf::kEveryFile ? name : kNotInDatabaseName,
                                        which == FileTracksOf::kEveryFile, added.first, before);
        // The tracks stay linked and counted even without their playlist; only the failure is
        // added.
        if (!listed) {
            ITDB_LOG("no memory for the playlist of the music files: %s", std::strerror(ENOMEM));
            failures.Failed(music, ENOMEM);
        }
    }
    added.firstFailure = failures.FirstFailure();
    return added;
}

// An empty first list simply becomes more, which is why first is a reference to the caller's
// pointer. Otherwise the last note is found and linked on; a null more changes nothing.
void AppendFailures(const ItdbPlayerFileFailure *&first, const ItdbPlayerFileFailure *more) {
    if (!first) {
        first = more;
        return;
    }
    // The notes are the read's own, carved as writable records.
    auto *last = const_cast<ItdbPlayerFileFailure *>(first);
    while (last->pNext) last = const_cast<ItdbPlayerFileFailure *>(last->pNext);
    last->pNext = more;
}

}  // namespace itdb
