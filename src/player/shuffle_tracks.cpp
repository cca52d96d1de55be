#include "player/shuffle_tracks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/log.h"
#include "database/track_index.h"
#include "file_system/any_case.h"
#include "file_system/player_tree.h"
#include "player/made_tracks.h"
#include "player/player_files.h"
#include "player/shuffle_list.h"
#include "player/shuffle_plays.h"
#include "records/records.h"
#include "tags/file_tags.h"

namespace itdb {
namespace {

// Where the player's files are: the folder of its own files (a database
// path there, for the lookups beside it) and the mount point its paths
// start from.
struct ShuffleFolders {
    char database[PATH_MAX];
    char mount[PATH_MAX];
};

bool Fits(int n, std::size_t size) { return n >= 0 && static_cast<std::size_t>(n) < size; }

bool FindFolders(const char *path, ShuffleFolders &folders) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        char mount[PATH_MAX];
        if (!Fits(std::snprintf(mount, sizeof mount, "%s", path), sizeof mount)) return false;
        std::size_t length = std::strlen(mount);
        while (length > 1 && mount[length - 1] == '/') mount[--length] = '\0';
        const char *base = std::strcmp(mount, "/") == 0 ? "" : mount;
        EntryName control;
        EntryName itunes;
        char controlPath[PATH_MAX];
        if (!FindInAnyCase(*base ? base : "/", "iPod_Control", control)) return false;
        if (!Fits(std::snprintf(controlPath, sizeof controlPath, "%s/%s", base, control), sizeof controlPath))
            return false;
        if (!FindInAnyCase(controlPath, "iTunes", itunes)) return false;
        std::snprintf(folders.mount, sizeof folders.mount, "%s", base);
        return Fits(std::snprintf(folders.database, sizeof folders.database, "%s/%s/iTunesDB", controlPath, itunes),
                    sizeof folders.database);
    }
    if (!Fits(std::snprintf(folders.database, sizeof folders.database, "%s", path), sizeof folders.database))
        return false;
    // Two folders up from the database; "" is the root, "." or ".." for
    // bare names.
    std::snprintf(folders.mount, sizeof folders.mount, "%s", path);
    for (int up = 0; up < 2; ++up) {
        char *slash = std::strrchr(folders.mount, '/');
        if (!slash) {
            std::snprintf(folders.mount, sizeof folders.mount, "%s", up == 0 ? ".." : ".");
            return true;
        }
        *slash = '\0';
    }
    return true;
}

struct TypeName {
    std::uint32_t code;
    const char *four;
    const char *words;
};
constexpr TypeName kTypes[] = {
    {1, "MP3 ", "MPEG audio file"}, {2, "AAC ", "AAC audio file"},  {4, "WAV ", "WAV audio file"},
    {5, "M4A ", "AAC audio file"},  {6, "AIFF", "AIFF audio file"},
};

std::uint32_t FourCharacters(const char *code) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

class ShuffleSource {
public:
    ShuffleSource(ItdbDatabase &db, Arena &arena, PlayerFiles &files, const ShuffleFolders &folders)
        : db_(db), arena_(arena), files_(files), folders_(folders) {}

    // The tracks, then the playlists; false when memory ran out (logged).
    bool Add(const ShuffleList &list, ShuffleTracks &added) {
        std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> mediaTypes(list.tracks.size(), 0);
        for (const ShufflePlaylist &p : list.playlists)
            for (const std::uint32_t i : p.tracks)
                if (p.type == kShufflePodcasts || p.type == kShuffleAudiobooks)
                    mediaTypes[i] = p.type == kShufflePodcasts ? kMediaPodcast : kMediaAudiobook;
        ItdbTrack *last = nullptr;
        for (std::size_t i = 0; i < list.tracks.size(); ++i) {
            if (!list.tracks[i].usable) continue;
            ItdbTrack *track = Make(list.tracks[i], static_cast<std::uint32_t>(i + 1), mediaTypes[i]);
            if (!track) return false;
            if (last)
                last->pNext = track;
            else
                db_.pFirstTrack = track;
            last = track;
            ++added.tracks;
        }
        // The master list takes the player's name, as the music files' does.
        char itunes[PATH_MAX];
        static_assert(sizeof itunes == sizeof folders_.database);
        std::memcpy(itunes, folders_.database, sizeof itunes);
        if (char *slash = std::strrchr(itunes, '/')) *slash = '\0';
        char name[PATH_MAX];
        PlayerName(itunes, name);
        if (list.generation == ShuffleGeneration::kFirstOrSecond) {
            std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> all;
            for (std::uint32_t i = 0; i < list.tracks.size(); ++i) all.push_back(i);
            if (!AddPlaylist(list, name, kShuffleMaster, all)) return false;
            ++added.playlists;
            return true;
        }
        unsigned long normal = 0;
        for (const ShufflePlaylist &p : list.playlists) {
            char title[PATH_MAX];
            switch (p.type) {
                case kShuffleMaster: std::snprintf(title, sizeof title, "%s", name); break;
                case kShuffleNormal: std::snprintf(title, sizeof title, "Playlist %lu", ++normal); break;
                case kShufflePodcasts: std::snprintf(title, sizeof title, "Podcasts"); break;
                default: std::snprintf(title, sizeof title, "Audiobooks"); break;
            }
            if (!AddPlaylist(list, title, p.type, p.tracks)) return false;
            ++added.playlists;
        }
        return true;
    }

private:
    // The track of list entry t, id id, linked nowhere yet; null when
    // memory ran out.
    ItdbTrack *Make(const ShuffleTrack &t, std::uint32_t id, std::uint32_t mediaType) {
        ItdbTrack *track = nullptr;
        ItdbTrack *alone = nullptr;
        if (NewTrack(arena_, track, alone) != 0) return nullptr;
        FileFacts facts;
        std::uint64_t size = 0;
        if (!ReadTags(t, *track, facts, size)) return nullptr;
        ItdbTrackHeader &h = track->header;
        h.id = id;
        h.visible = 1;
        h.size = size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
        h.length = t.stopMs ? t.stopMs : facts.lengthMs;
        h.start_time = t.startMs;
        h.bookmark_time = t.bookmarkMs;
        h.track_number = t.trackNumber ? t.trackNumber : facts.trackNumber;
        h.total_tracks = facts.totalTracks;
        h.disc_number = t.discNumber ? t.discNumber : facts.discNumber;
        h.total_discs = facts.totalDiscs;
        h.year = facts.year;
        h.bitrate = facts.bitrate;
        h.sample_rate = facts.sampleRate;
        h.compilation_flag = facts.compilation ? 1 : 0;
        h.dbid = t.dbid;
        h.pregap = static_cast<std::int32_t>(t.pregap);
        h.postgap = t.postgap;
        h.sample_count = t.samples;
        h.gaplessData = t.gaplessData;
        h.gaplessAlbumFlag = t.gaplessAlbum;
        h.remember_playback_position = t.rememberPosition;
        h.skip_when_shuffling = t.playInShuffle ? 0 : 1;
        h.media_type = mediaType ? mediaType : facts.mediaType;
        h.filetype = facts.filetype;
        for (const TypeName &type : kTypes) {
            if (type.code != t.type) continue;
            h.filetype = FourCharacters(type.four);
            if (!PutText(arena_, track->strings, &ItdbStrings::szFiletype, type.words, std::strlen(type.words)))
                return nullptr;
        }
        if (!HasText(track->strings.szTitle)) {
            // The file name's stem: the only text the list itself has.
            const char *name = std::strrchr(t.path.c_str(), '/');
            name = name ? name + 1 : t.path.c_str();
            const char *dot = std::strrchr(name, '.');
            const std::size_t length = dot && dot != name ? static_cast<std::size_t>(dot - name) : std::strlen(name);
            if (!PutText(arena_, track->strings, &ItdbStrings::szTitle, name, length)) return nullptr;
        }
        if (!PutText(arena_, track->strings, &ItdbStrings::szPath, t.path.c_str(), t.path.size())) return nullptr;
        if (EnterInIndex(track) != 0) return nullptr;
        return track;
    }

    // The tags of the file at the track's path, when it is there; false
    // only when memory ran out. A file that cannot be had gives no texts;
    // one the machine failed is noted.
    bool ReadTags(const ShuffleTrack &t, ItdbTrack &track, FileFacts &facts, std::uint64_t &size) {
        char file[PATH_MAX];
        if (!Fits(std::snprintf(file, sizeof file, "%s%s", folders_.mount, t.path.c_str()), sizeof file)) return true;
        const int fd = open(file, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (IsMachineFailure(errno)) {
                ITDB_LOG("failed to open %s: %s", file, std::strerror(errno));
                files_.Failed(file, errno);
            }
            return true;
        }
        struct stat st;
        bool fine = true;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size = static_cast<std::uint64_t>(st.st_size);
            TrackTexts texts(arena_, track);
            fine = ReadFileTags(fd, file, facts, texts) == TagRead::kRead;
        }
        close(fd);
        return fine;
    }

    bool AddPlaylist(const ShuffleList &list, const char *name, std::uint32_t type,
                     const std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> &indices) {
        std::size_t next = 0;
        // The usable tracks of indices, each by its id: its place in the
        // list, from 1.
        ItdbPlaylist *playlist = MakePlaylist(arena_, name, [&](std::uint32_t &id) {
            while (next < indices.size() && !list.tracks[indices[next]].usable) ++next;
            if (next == indices.size()) return false;
            id = indices[next++] + 1;
            return true;
        });
        if (!playlist) return false;
        playlist->header.is_master = type == kShuffleMaster ? 1 : 0;
        playlist->header.podcast_flag = type == kShufflePodcasts ? 1 : 0;
        LinkPlaylist(db_, *playlist, nullptr);
        return true;
    }

    ItdbDatabase &db_;
    Arena &arena_;
    PlayerFiles &files_;
    const ShuffleFolders &folders_;
};

}  // namespace

ShuffleTracks AddShuffleTracks(const char *path, ItdbDatabase &db, Arena &arena, SinceSyncCounts &sinceSync,
                               EntryPlayTimes &playedAt) {
    ShuffleTracks added;
    ShuffleFolders folders;
    if (!path || !FindFolders(path, folders)) return added;
    PlayerFiles files(folders.database, arena);
    BesidePath found;
    if (!files.Find(kShuffleListName, found)) {
        added.firstFailure = files.FirstFailure();
        return added;
    }
    ShuffleList list;
    int error = 0;
    const PlayerFileStatus status = ReadShuffleList(found.path, list, error);
    if (status == PlayerFileStatus::kFailed) files.Failed(found.path, error);
    bool usable = false;
    for (const ShuffleTrack &t : list.tracks) usable = usable || t.usable;
    if (status != PlayerFileStatus::kReady || !usable) {
        added.firstFailure = files.FirstFailure();
        return added;
    }
    added.found = true;
    try {
        ShuffleSource source(db, arena, files, folders);
        if (!source.Add(list, added)) {
            ITDB_LOG("no memory for the tracks of %s: %s", found.path, std::strerror(ENOMEM));
            files.Failed(found.path, ENOMEM);
        }
    } catch (const std::bad_alloc &) {
        ITDB_LOG("no memory for the tracks of %s: %s", found.path, std::strerror(ENOMEM));
        files.Failed(found.path, ENOMEM);
    }
    added.statsMerged = MergeShuffleStats(files, &db, sinceSync, playedAt);
    added.firstFailure = files.FirstFailure();
    return added;
}

}  // namespace itdb
