// SaveiTunesDB and SaveiTunesDBEx: tracks.m3u with every titled music
// track, and one .m3u file per playlist file name with its tracks in
// playlist order (.m3u8 files, relative paths, no master playlist as asked).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "common/sized_options.h"
#include "common/working_allocator.h"
#include "database/open_database.h"
#include "file_system/join_path.h"
#include "file_system/whole_file.h"
#include "host/host_services.h"
#include "itunesdb.h"
#include "output/entry_writer.h"
#include "output/file_names.h"
#include "output/music_track.h"
#include "output/output_file.h"
#include "output/playlist_tracks.h"
#include "output/relative_path.h"
#include "output/save_settings.h"
#include "output/track_path_table.h"
#include "records/records.h"

namespace itdb {
namespace {

void Announce(const JoinedPath &path) {
    if (g_print_result > 0) std::printf("creating %s ...\n", path.c_str());
}

// What the save did, kept in the host's report while it goes, so that a
// host's signal handler finds it there too.
class SaveProgress {
public:
    SaveProgress(ItdbSaveReport *host, const char *outdir) : host_(host), outdir_(outdir) {
        full_.size = sizeof full_;
        Give();
    }
    void Planned(unsigned long files) {
        full_.files_total = files;
        Give();
    }
    void Written() {
        ++full_.files_written;
        Give();
    }
    // The first failure is the one described: failure (an ItdbSaveFailure)
    // and error as a 0.3 host reads them, cause as every report says it.
    void Failed(int failure, int error, ItdbError cause, const char *dir, const char *name) {
        if (failure == ITDB_SAVE_FAILURE_FILE) ++full_.files_failed;
        if (full_.failure == ITDB_SAVE_FAILURE_NONE) {
            full_.failure = failure;
            full_.failure_errno = error;
            const JoinedPath joined(dir, name ? name : "");
            const char *path = name ? joined.c_str() : dir;
            // Cut to fit, as the 0.3 member always was.
            const std::size_t n = std::min(std::strlen(path), sizeof full_.failure_path - 1);
            std::memcpy(full_.failure_path, path, n);
            full_.failure_path[n] = '\0';
            // Options are about no path.
            if (cause.code != ITDB_E_OPTIONS) cause.path = KeepErrorPath(ErrorPathOwner::kSave, full_.failure_path);
            full_.cause = cause;
        }
        Give();
    }
    // The table of paths refused: nothing was made.
    void Refused() { Failed(ITDB_SAVE_FAILURE_OPTIONS, EINVAL, MakeError(ITDB_E_OPTIONS), outdir_, nullptr); }
    void OutOfMemory() {
        Failed(ITDB_SAVE_FAILURE_OUT_OF_MEMORY, ENOMEM, MakeError(ITDB_E_OUT_OF_MEMORY, ENOMEM), outdir_, nullptr);
    }
    // The hook of the output file: the named temporary's full path is in
    // place before its pointer is.
    static void NoteTemporary(void *context, const char *hidden) {
        auto *self = static_cast<SaveProgress *>(context);
        if (hidden) {
            std::snprintf(self->temporary_, sizeof self->temporary_, "%s", JoinedPath(self->outdir_, hidden).c_str());
            self->full_.temporary = self->temporary_;
        } else {
            self->full_.temporary = nullptr;
        }
        self->Give();
    }

private:
    // A host's signal handler reads the report while the save runs: each
    // update is made whole, with every signal of this thread held.
    void Give() {
        if (!host_) return;
        const SignalsHeld held;
        GiveSizedReport(full_, host_);
    }

    ItdbSaveReport *host_;
    const char *outdir_;
    ItdbSaveReport full_{};
    char temporary_[PATH_MAX + NAME_MAX + 2] = {};
};

// Opens fileName, has fill write its content, gives the file its name;
// false when any of it failed (logged; the previous file is as it was).
template <typename Fill>
bool WriteFile(OutputFile &file, SaveProgress &progress, const char *outdir, const char *fileName, Fill fill) {
    const JoinedPath path(outdir, fileName);
    Announce(path);
    bool written = false;
    // A file whose full path is longer than a path may be is not written:
    // no other program could open it by that path.
    if (!path.Fits()) {
        file.Refuse(fileName, ENAMETOOLONG);
    } else if (file.Open(fileName)) {
        fill();
        // A signal handler that reads the report finds the file counted
        // once it has its name, and not before.
        const SignalsHeld held;
        written = file.Close();
        if (written) progress.Written();
    }
    if (!written) progress.Failed(ITDB_SAVE_FAILURE_FILE, file.Error(), file.Cause(), outdir, fileName);
    return written;
}

// What the tracks file listed, kept for a playlist that lists the same
// tracks in the same order (the master playlist, as players write it):
// its entries are then the same bytes, read back from the tracks file
// (still in the system's cache) rather than composed again, which costs
// a pass over every record and text.
class TrackListing {
public:
    enum Seen : std::uint8_t { kNotMusic, kMusic, kListed };  // kMusic: untitled, so not listed

    TrackListing() = default;
    ~TrackListing() { Drop(); }
    TrackListing(const TrackListing &) = delete;
    TrackListing &operator=(const TrackListing &) = delete;

    // Notes each track of the track list in turn. Throws std::bad_alloc.
    void Note(const ItdbTrack &track, Seen seen) {
        tracks_.push_back(&track);
        seen_.push_back(seen);
    }
    // The tracks file's entries lie in it from from to its end, as file
    // holds it now (it is still open).
    void Keep(const OutputFile &file, std::uint64_t from) {
        bytes_ = file.KeepDescriptor();
        from_ = from;
        length_ = file.Size() - from;
    }
    // The tracks file did not get its name.
    void Drop() {
        if (bytes_ >= 0) close(bytes_);
        bytes_ = -1;
    }

    // Whether a playlist of count tracks could list the same.
    bool Fits(std::size_t count) const { return bytes_ >= 0 && count == tracks_.size(); }
    const ItdbTrack *Track(std::size_t i) const { return tracks_[i]; }
    Seen SeenAt(std::size_t i) const { return static_cast<Seen>(seen_[i]); }
    OutputFile::Copy CopyInto(OutputFile &file) const {
        return file.CopyFrom(bytes_, static_cast<off_t>(from_), length_);
    }

private:
    std::vector<const ItdbTrack *, WorkingAllocator<const ItdbTrack *>> tracks_;
    std::vector<std::uint8_t, WorkingAllocator<std::uint8_t>> seen_;
    int bytes_ = -1;  // a descriptor of the tracks file
    std::uint64_t from_ = 0;
    std::uint64_t length_ = 0;
};

void FillTracks(const ItdbDatabase &db, const EntryWriter &writer, OutputFile &file, TrackListing &listing) {
    writer.TracksHeading(file);
    const std::uint64_t entries = file.Size();
    try {
        for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
            if (!IsMusicTrack(*track)) {
                listing.Note(*track, TrackListing::kNotMusic);
                continue;
            }
            if (!HasText(track->strings.szTitle)) {
                listing.Note(*track, TrackListing::kMusic);
                continue;
            }
            listing.Note(*track, TrackListing::kListed);
            writer.Entry(*track, file);
        }
    } catch (const std::bad_alloc &) {
        file.Fail(ENOMEM);
        return;
    }
    listing.Keep(file, entries);
}

// The texts an entry reads, fetched ahead.
void PrefetchTexts(const ItdbTrack &track) {
    const ItdbStrings &s = track.strings;
    for (const char *text : {s.szTitle, s.szPath, s.szArtist, s.szAlbum, s.szGenre})
        if (text) __builtin_prefetch(text);
}

void PrefetchRecord(const ItdbTrack &track) {
    __builtin_prefetch(&track.header.length);
    __builtin_prefetch(&track.strings);
}

// The entries of a playlist's tracks from the from-th on, in item order.
// Playlists name tracks in no order the memory follows: each track's
// record is fetched kRecordsAhead entries and its texts kTextsAhead
// entries before it is written, so that the cache misses overlap.
void FillEntries(PlaylistTracks::Tracks tracks, std::size_t from, const EntryWriter &writer, OutputFile &file) {
    constexpr std::size_t kRecordsAhead = 16;
    constexpr std::size_t kTextsAhead = 8;
    const std::size_t count = tracks.size();
    for (std::size_t i = from; i < count && i < from + kRecordsAhead; ++i) PrefetchRecord(*tracks[i]);
    for (std::size_t i = from; i < count; ++i) {
        if (i + kRecordsAhead < count) PrefetchRecord(*tracks[i + kRecordsAhead]);
        if (i + kTextsAhead < count) PrefetchTexts(*tracks[i + kTextsAhead]);
        // Here an untitled track is listed, with an empty title line.
        if (IsMusicTrack(*tracks[i])) writer.Entry(*tracks[i], file);
    }
}

// A playlist's file: its heading and its tracks' entries. When the
// playlist lists the track list's tracks in its order and the host calls
// each of them music exactly where it did for the tracks file, with a
// title, its entries are the tracks file's, copied from there.
void FillPlaylist(const ItdbPlaylist &playlist, PlaylistTracks::Tracks tracks, const TrackListing &listing,
                  const EntryWriter &writer, OutputFile &file) {
    writer.PlaylistHeading(playlist.strings.szTitle, file);
    if (!listing.Fits(tracks.size())) {
        FillEntries(tracks, 0, writer, file);
        return;
    }
    // The host is asked about each entry once, as ever: the answers up to
    // the first track that differs are used as they come. The records lie
    // too far apart for the processor to fetch them ahead unasked.
    constexpr std::size_t kRecordsAhead = 16;
    constexpr std::size_t kPathsAhead = 8;
    const std::size_t count = tracks.size();
    for (std::size_t i = 0; i < count && i < kRecordsAhead; ++i) PrefetchRecord(*tracks[i]);
    std::size_t same = 0;
    bool music = false;
    for (; same < count; ++same) {
        if (same + kRecordsAhead < count) PrefetchRecord(*tracks[same + kRecordsAhead]);
        if (same + kPathsAhead < count && tracks[same + kPathsAhead]->strings.szPath)
            __builtin_prefetch(tracks[same + kPathsAhead]->strings.szPath);
        music = IsMusicTrack(*tracks[same]);
        const TrackListing::Seen seen = listing.SeenAt(same);
        if (tracks[same] != listing.Track(same) || music != (seen != TrackListing::kNotMusic) ||
            (music && seen != TrackListing::kListed))
            break;
    }
    if (same == count && listing.CopyInto(file) != OutputFile::Copy::kNotMade) return;
    for (std::size_t i = 0; i < same; ++i)
        if (listing.SeenAt(i) != TrackListing::kNotMusic) writer.Entry(*tracks[i], file);
    if (same == count) return;
    if (music) writer.Entry(*tracks[same], file);
    FillEntries(tracks, same + 1, writer, file);
}

int Export(const ItdbDatabase &db, const char *outdir, const char *prefix, const SaveSettings &settings) {
    SaveProgress progress(settings.report, outdir);
    // A table that does not fit the database is refused before anything is made.
    TrackPathTable own;
    try {
        if (settings.trackPathCount > 0 && !own.Build(db, settings.trackPaths, settings.trackPathCount, "save")) {
            progress.Refused();
            return -1;
        }
    } catch (const std::bad_alloc &) {
        ITDB_LOG("cannot write %s: %s", outdir, std::strerror(ENOMEM));
        progress.OutOfMemory();
        return -1;
    }
    const OutputDirectory directory(outdir);
    if (!directory.IsOpen()) {
        progress.Failed(ITDB_SAVE_FAILURE_DIRECTORY, directory.Error(),
                        MakeError(ITDB_E_DIRECTORY_FAILED, directory.Error()), directory.FailedPath(), nullptr);
        return -1;
    }
    // What the library keeps for db besides its records, taken once: where
    // its lists begin (known for the open database's records only; any
    // other handle's playlists are one list) and what its read carved.
    const DatabaseExtras extras = ExtrasOf(&db);
    FilePlan plan;
    // Relative paths start from where the directory really is, which it
    // only is once made.
    RelativePaths relative;
    std::optional<PlaylistTracks> tracks;
    try {
        plan = PlanFiles(db, extras.lists, settings.Extension(), settings.skipMaster);
        if (settings.relativePaths && !relative.Resolve(outdir, prefix)) {
            const int cause = errno;
            progress.Failed(ITDB_SAVE_FAILURE_DIRECTORY, cause, MakeError(ITDB_E_DIRECTORY_FAILED, cause), outdir,
                            nullptr);
            return -1;
        }
        tracks.emplace(plan, extras.carvedBytes);
    } catch (const std::bad_alloc &) {
        ITDB_LOG("cannot write %s: %s", outdir, std::strerror(ENOMEM));
        progress.OutOfMemory();
        return -1;
    }
    unsigned long files = 1;
    for (const FilePlan::Playlist &p : plan.playlists) files += p.writes ? 1 : 0;
    progress.Planned(files);
    const EntryWriter writer(prefix, settings.format, settings.relativePaths ? &relative : nullptr, &own);
    OutputFile file(directory);
    file.OnNamedTemporary(SaveProgress::NoteTemporary, &progress);
    // A file that fails is logged and the others are still written; a
    // failure of the device ends the export there, since no other file
    // could be written either.
    TrackListing listing;
    bool written =
        WriteFile(file, progress, outdir, plan.tracksFile.c_str(), [&] { FillTracks(db, writer, file, listing); });
    if (!written) listing.Drop();
    if (!written && IsDeviceFailure(file.Error())) return -1;
    for (std::size_t index = 0; index < plan.playlists.size(); ++index) {
        const FilePlan::Playlist &p = plan.playlists[index];
        const char *fileName = plan.files[p.file].c_str();
        // Each file is written once, by the last of the twins that share it;
        // the others are announced all the same.
        if (!p.writes) {
            Announce(JoinedPath(outdir, fileName));
            continue;
        }
        if (!WriteFile(file, progress, outdir, fileName,
                       [&] { FillPlaylist(*p.playlist, tracks->Of(index), listing, writer, file); })) {
            written = false;
            if (IsDeviceFailure(file.Error())) return -1;
        }
    }
    return written ? 0 : -1;
}

// A report of a call refused before anything was made: failure and error
// as a 0.3 host reads them, code as every report says it, nothing else.
void GiveRefusal(const ItdbSaveOptions *options, int failure, int error, int code) {
    ItdbSaveOptions taken;
    // The report of options with members past those known is still read.
    TakeSizedOptions(options, taken);
    if (!taken.report || HostSize(taken.report) == 0) return;
    ItdbSaveReport refused{};
    refused.failure = failure;
    refused.failure_errno = error;
    refused.cause = MakeError(code);
    const SignalsHeld held;
    GiveSizedReport(refused, taken.report);
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int SaveiTunesDB(ItdbDatabase *db, const char *outdir, const char *prefix) {
    if (!db || !outdir) return -1;
    try {
        return itdb::Export(*db, outdir, prefix, itdb::SaveSettings{});
    } catch (...) {
        return -1;  // nothing the export calls throws but for memory, caught there
    }
}

extern "C" ITDB_API int SaveiTunesDBEx(ItdbDatabase *db, const char *outdir, const char *prefix,
                                       const ItdbSaveOptions *options) {
    if (!db || !outdir) {
        // Nothing is checked or logged, as before the report had a cause.
        itdb::GiveRefusal(options, ITDB_SAVE_FAILURE_NONE, 0, ITDB_E_INVALID_ARGUMENT);
        return -1;
    }
    itdb::SaveSettings settings;
    if (!itdb::TakeSaveSettings(options, prefix, settings)) {
        itdb::GiveRefusal(options, ITDB_SAVE_FAILURE_OPTIONS, EINVAL, ITDB_E_OPTIONS);
        return -1;
    }
    try {
        return itdb::Export(*db, outdir, prefix, settings);
    } catch (...) {
        return -1;  // nothing the export calls throws but for memory, caught there
    }
}
