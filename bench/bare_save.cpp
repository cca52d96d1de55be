#include "bare_save.h"

#include <sys/stat.h>

#include <stdexcept>

#include "host/host_services.h"
#include "reader/track_index.h"

namespace itdb::bench {
namespace {

bool HasText(const char *text) { return text && *text; }

bool IsMusic(const ItdbTrack &track) {
    return HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
}

}  // namespace

SaveCalls SaveCallsOf(const ItdbDatabase &db, const SaveOutput &output) {
    SaveCalls calls;
    SaveCalls::File &tracks = calls.files.emplace_back();
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        if (IsMusic(*track) && HasText(track->strings.szTitle)) tracks.paths.push_back(track->strings.szPath);
    }
    for (const ItdbPlaylist *playlist = db.pFirstPlaylist; playlist; playlist = playlist->pNext) {
        if (!HasText(playlist->strings.szTitle)) continue;
        SaveCalls::File &file = calls.files.emplace_back();
        for (const ItdbPlaylistItem *item = playlist->pFirstItem; item; item = item->pNext) {
            IndexText key;
            IndexKey(key, item->header.track_id);
            file.keys.emplace_back(key);
            const ItdbTrack *track = FindInIndex(item->header.track_id);
            if (track && IsMusic(*track)) file.paths.push_back(track->strings.szPath);
        }
    }
    if (calls.files.size() != output.opens.size())
        throw std::runtime_error("the export opened other files than its playlists");
    return calls;
}

std::uint64_t BareSave(const std::string &dir, const SaveOutput &output, const SaveCalls &calls) {
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir);
    std::uint64_t answers = 0;
    for (std::size_t f = 0; f < output.opens.size(); ++f) {
        const SaveCalls::File &file = calls.files[f];
        for (const std::string &key : file.keys) answers += KORUSzHashGetValue(phItemSet, key.c_str()) != nullptr;
        for (const char *path : file.paths) answers += BlMAVOIndexIsMusicFile(path) != 0;

        const auto &[name, index] = output.opens[f];
        WriteWhole(dir + "/" + name, output.contents[index]);
    }
    return answers;
}

}  // namespace itdb::bench
