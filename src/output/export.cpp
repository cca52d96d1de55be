// SaveiTunesDB and SaveiTunesDBEx: tracks.m3u with every titled music
// track, and one .m3u file per named playlist with its tracks in playlist
// order (.m3u8 files, relative paths, no master playlist as asked).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "host/host_services.h"
#include "itunesdb.h"
#include "output/entry_writer.h"
#include "output/output_file.h"
#include "output/relative_path.h"
#include "output/save_settings.h"
#include "output/text.h"
#include "reader/track_index.h"

namespace itdb {
namespace {

// Every output path, its terminating zero included.
constexpr std::size_t kPathCapacity = 4096;

using PathBuffer = char[kPathCapacity];

// What one call learns about each track it meets, kept until it returns:
// the host's music test, a function of the path, is asked once per track,
// and the entry is composed once, on first use, and copied after.
class TrackMemo {
public:
    TrackMemo(const char *prefix, const SaveSettings &settings, const RelativePaths *relative)
        : writer_(prefix, settings.format, relative), slots_(kInitialSlots) {}

    bool IsMusicFile(const ItdbTrack &track) {
        Slot &slot = SlotOf(track);
        if (slot.music == Answer::kNotAsked) {
            // An empty path names no file, so the host is not asked about it.
            const bool music = HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
            slot.music = music ? Answer::kYes : Answer::kNo;
        }
        return slot.music == Answer::kYes;
    }

    std::string_view Entry(const ItdbTrack &track) {
        Slot &slot = SlotOf(track);
        if (slot.entry) return {slot.entry, slot.length};
        const std::string_view entry = writer_.Entry(track);
        // The writer keeps every entry; one too long to note is composed
        // again on each use.
        if (entry.size() <= UINT32_MAX) {
            slot.entry = entry.data();
            slot.length = static_cast<std::uint32_t>(entry.size());
        }
        return entry;
    }

    // Playlists name tracks in no order the memory follows: fetching the
    // slots, and then the entries, of several items ahead lets their cache
    // misses overlap.
    void PrefetchSlot(const ItdbTrack &track) const { __builtin_prefetch(&slots_[Home(&track, slots_.size() - 1)]); }
    void PrefetchEntry(const ItdbTrack &track) const {
        const Slot *slot = Find(track);
        if (!slot || !slot->entry) return;
        for (std::size_t at = 0; at < slot->length; at += kCacheLine) __builtin_prefetch(slot->entry + at);
    }

    std::string_view TracksHeading() const { return writer_.TracksHeading(); }
    std::string_view PlaylistHeading(const char *name) { return writer_.PlaylistHeading(name); }

private:
    enum class Answer : unsigned char { kNotAsked, kYes, kNo };

    struct Slot {
        const ItdbTrack *track = nullptr;  // free slot when null
        const char *entry = nullptr;       // not composed yet when null
        std::uint32_t length = 0;
        Answer music = Answer::kNotAsked;
    };

    static constexpr std::size_t kInitialSlots = 1024;
    static constexpr std::size_t kCacheLine = 64;

    // Open addressing on the record's address; at most half the slots are
    // taken, so a probe ends soon.
    static std::size_t Home(const ItdbTrack *track, std::size_t mask) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(track));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    }

    // The slot of slots that holds track, or the free one where it goes.
    static std::size_t Probe(const std::vector<Slot> &slots, const ItdbTrack *track) {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = Home(track, mask);
        while (slots[i].track && slots[i].track != track) i = (i + 1) & mask;
        return i;
    }

    const Slot *Find(const ItdbTrack &track) const {
        const Slot &slot = slots_[Probe(slots_, &track)];
        return slot.track ? &slot : nullptr;
    }

    Slot &SlotOf(const ItdbTrack &track) {
        if (last_ && last_->track == &track) return *last_;
        std::size_t i = Probe(slots_, &track);
        if (!slots_[i].track) {
            if ((used_ + 1) * 2 > slots_.size()) {
                Grow();
                i = Probe(slots_, &track);
            }
            slots_[i].track = &track;
            ++used_;
        }
        last_ = &slots_[i];
        return *last_;
    }

    void Grow() {
        std::vector<Slot> bigger(slots_.size() * 2);
        for (const Slot &slot : slots_)
            if (slot.track) bigger[Probe(bigger, slot.track)] = slot;
        slots_.swap(bigger);
        last_ = nullptr;
    }

    EntryWriter writer_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    Slot *last_ = nullptr;  // the slot found last, asked again right after
};

// The file names written so far in one call, each with the name of the
// playlist that wrote it (none for tracks.m3u).
class FileNames {
public:
    FileNames() { writers_.emplace("tracks", nullptr); }

    // The first of NAME, NAME~2, NAME~3, ... that no other playlist has
    // written in this call; a playlist of the same name gets its file back.
    const std::string &Claim(const char *playlistName) {
        const std::string base = Sanitized(playlistName);
        std::string name = base;
        for (unsigned n = 2;; ++n) {
            const auto [it, fresh] = writers_.emplace(name, playlistName);
            if (fresh || (it->second && std::strcmp(it->second, playlistName) == 0)) return it->first;
            name = base + "~" + std::to_string(n);
        }
    }

private:
    // The playlist's name as a file name inside the output directory.
    static std::string Sanitized(const char *playlistName) {
        std::string name(playlistName);
        for (char &c : name) {
            if (c == ' ' || c == '/') c = '_';
        }
        return name;
    }

    std::map<std::string, const char *> writers_;
};

bool MakeDirectory(const char *outdir) {
    std::error_code ec;
    std::filesystem::create_directories(outdir, ec);
    if (ec) return false;
    return std::filesystem::is_directory(outdir, ec);
}

// A path that does not fit is refused rather than cut, so that no file
// of another name is written.
bool ComposePath(PathBuffer &path, const char *outdir, const char *fileName, const char *suffix) {
    const int length = std::snprintf(path, kPathCapacity, "%s/%s%s", outdir, fileName, suffix);
    return length >= 0 && static_cast<std::size_t>(length) < kPathCapacity;
}

bool OpenAnnounced(OutputFile &file, const char *path) {
    if (g_print_result > 0) std::printf("creating %s ...\n", path);
    return file.Open(path);
}

int WriteTracksFile(const ItdbDatabase &db, const char *outdir, const char *extension, TrackMemo &memo,
                    OutputFile &file) {
    PathBuffer path;
    if (!ComposePath(path, outdir, "tracks", extension)) return -1;
    if (!OpenAnnounced(file, path) || !file.Write(memo.TracksHeading())) return -1;
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        if (!memo.IsMusicFile(*track) || !HasText(track->strings.szTitle)) continue;
        if (!file.Write(memo.Entry(*track))) return -1;
    }
    return file.Close() ? 0 : -1;
}

int WritePlaylistFile(const ItdbPlaylist &playlist, const char *outdir, const std::string &fileName,
                      const char *extension, TrackMemo &memo, OutputFile &file) {
    PathBuffer path;
    if (!ComposePath(path, outdir, fileName.c_str(), extension)) return -1;
    if (!OpenAnnounced(file, path) || !file.Write(memo.PlaylistHeading(playlist.strings.szTitle))) return -1;
    // The items go in batches: first every lookup, then the memo's slots
    // and entries fetched ahead, then the writes, in item order.
    constexpr std::size_t kBatch = 8;
    const ItdbTrack *batch[kBatch];
    for (const ItdbPlaylistItem *item = playlist.pFirstItem; item;) {
        std::size_t found = 0;
        for (; item && found < kBatch; item = item->pNext) {
            const ItdbTrack *track = FindInIndex(item->header.track_id);
            if (!track) continue;
            memo.PrefetchSlot(*track);
            batch[found++] = track;
        }
        for (std::size_t i = 0; i < found; ++i) memo.PrefetchEntry(*batch[i]);
        for (std::size_t i = 0; i < found; ++i) {
            // Here an untitled track is listed, with an empty title line.
            if (!memo.IsMusicFile(*batch[i])) continue;
            if (!file.Write(memo.Entry(*batch[i]))) return -1;
        }
    }
    return file.Close() ? 0 : -1;
}

int Export(const ItdbDatabase &db, const char *outdir, const char *prefix, const SaveSettings &settings) {
    if (!MakeDirectory(outdir)) return -1;
    // Relative paths start from where the directory really is, which it
    // only is once made.
    RelativePaths relative;
    if (settings.relativePaths && !relative.Resolve(outdir, prefix)) return -1;
    TrackMemo memo(prefix, settings, settings.relativePaths ? &relative : nullptr);
    const char *extension = settings.Extension();
    FileNames fileNames;
    OutputFile file;  // closed on every way out
    if (WriteTracksFile(db, outdir, extension, memo, file) != 0) return -1;
    for (const ItdbPlaylist *playlist = db.pFirstPlaylist; playlist; playlist = playlist->pNext) {
        if (!HasText(playlist->strings.szTitle) || !settings.Writes(*playlist)) continue;
        const std::string &fileName = fileNames.Claim(playlist->strings.szTitle);
        if (WritePlaylistFile(*playlist, outdir, fileName, extension, memo, file) != 0) return -1;
    }
    return 0;
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int SaveiTunesDB(ItdbDatabase *db, const char *outdir, const char *prefix) {
    if (!db || !outdir) return -1;
    try {
        return itdb::Export(*db, outdir, prefix, itdb::SaveSettings{});
    } catch (...) {
        return -1;  // out of memory for a name, an entry or the memo
    }
}

extern "C" ITDB_API int SaveiTunesDBEx(ItdbDatabase *db, const char *outdir, const char *prefix,
                                       const ItdbSaveOptions *options) {
    if (!db || !outdir) return -1;
    itdb::SaveSettings settings;
    if (!itdb::TakeSaveSettings(options, prefix, settings)) return -1;
    try {
        return itdb::Export(*db, outdir, prefix, settings);
    } catch (...) {
        return -1;  // out of memory for a name, an entry, a path or the memo
    }
}
