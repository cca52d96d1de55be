// SaveiTunesDB: tracks.m3u with every titled music track, and one .m3u
// file per named playlist with its tracks in playlist order.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/host_services.h"
#include "itunesdb.h"
#include "output/entry_writer.h"
#include "output/output_file.h"
#include "output/text.h"

namespace itdb {
namespace {

// Every output path, its terminating zero included.
constexpr std::size_t kPathCapacity = 4096;

using PathBuffer = char[kPathCapacity];

// An empty path names no file, so the host is not asked about it.
bool IsMusicFile(const ItdbTrack &track) {
    return HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
}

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

// The playlist's name as a file name inside outdir.
std::string FileNameFor(const char *playlistName) {
    std::string name(playlistName);
    for (char &c : name) {
        if (c == ' ' || c == '/') c = '_';
    }
    return name;
}

bool OpenAnnounced(OutputFile &file, const char *path) {
    if (g_print_result > 0) std::printf("creating %s ...\n", path);
    return file.Open(path);
}

// The track an item stands for, through the track index; null when the id
// is not there or its value is not a record's address.
const ItdbTrack *FindTrack(std::uint32_t trackId) {
    if (!phItemSet) return nullptr;
    char key[64];
    const auto keyEnd = std::to_chars(key, key + sizeof key - 1, trackId).ptr;
    *keyEnd = '\0';
    const char *value = KORUSzHashGetValue(phItemSet, key);
    if (!value) return nullptr;
    const char *valueEnd = value + std::char_traits<char>::length(value);
    std::uintptr_t address = 0;
    const auto parsed = std::from_chars(value, valueEnd, address);
    if (parsed.ec != std::errc() || parsed.ptr != valueEnd) return nullptr;
    return reinterpret_cast<const ItdbTrack *>(address);
}

int WriteTracksFile(const ItdbDatabase &db, const char *outdir, EntryWriter &writer, OutputFile &file) {
    PathBuffer path;
    if (!ComposePath(path, outdir, "tracks", ".m3u")) return -1;
    if (!OpenAnnounced(file, path) || !file.Write(kTracksHeading)) return -1;
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        if (!IsMusicFile(*track) || !HasText(track->strings.szTitle)) continue;
        if (!file.Write(writer.Entry(*track))) return -1;
    }
    return file.Close() ? 0 : -1;
}

int WritePlaylistFile(const ItdbPlaylist &playlist, const char *outdir, EntryWriter &writer, OutputFile &file) {
    PathBuffer path;
    if (!ComposePath(path, outdir, FileNameFor(playlist.strings.szTitle).c_str(), ".m3u")) return -1;
    if (!OpenAnnounced(file, path) || !file.Write(writer.PlaylistHeading(playlist.strings.szTitle))) return -1;
    for (const ItdbPlaylistItem *item = playlist.pFirstItem; item; item = item->pNext) {
        const ItdbTrack *track = FindTrack(item->header.track_id);
        // Here an untitled track is listed, with an empty title line.
        if (!track || !IsMusicFile(*track)) continue;
        if (!file.Write(writer.Entry(*track))) return -1;
    }
    return file.Close() ? 0 : -1;
}

int Export(const ItdbDatabase &db, const char *outdir, const char *prefix) {
    if (!MakeDirectory(outdir)) return -1;
    EntryWriter writer(prefix);
    OutputFile file;  // closed on every way out
    if (WriteTracksFile(db, outdir, writer, file) != 0) return -1;
    for (const ItdbPlaylist *playlist = db.pFirstPlaylist; playlist; playlist = playlist->pNext) {
        if (!HasText(playlist->strings.szTitle)) continue;
        if (WritePlaylistFile(*playlist, outdir, writer, file) != 0) return -1;
    }
    return 0;
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int SaveiTunesDB(ItdbDatabase *db, const char *outdir, const char *prefix) {
    if (!db || !outdir) return -1;
    try {
        return itdb::Export(*db, outdir, prefix);
    } catch (...) {
        return -1;  // out of memory for a name or an entry
    }
}
