/*
 * Repeats the host calls and file writes of one export without walking the database while the
 * clock runs. SaveCallsOf does the walk beforehand, turning tracks and playlist items into flat
 * key and path buffers plus a list of files, checked against what a captured save wrote. BareSave
 * then runs through those lists: index lookups, music tests, directory, files. The database must
 * still be open at that point, since the lookups go to the table in phItemSet.
 */
#include "bare_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "database/open_database.h"
#include "database/track_index.h"
#include "host/host_services.h"
#include "output/file_names.h"

namespace itdb::bench {
namespace {

bool HasText(const char *text) { return text && *text; }

// A null or empty path is rejected before the host is asked, so it adds no music test.
bool IsMusic(const ItdbTrack &track) {
    return HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
}

}  // namespace

SaveCalls SaveCallsOf(const ItdbDatabase &db, const SaveOutput &output) {
    std::map<std::string, std::size_t> openOf;
    for (std::size_t i = 0; i < output.opens.size(); ++i) openOf[output.opens[i].first] = i;
    SaveCalls calls;
    auto file = [&](const std::string &name) {
        const auto it = openOf.find(name);
        if (it == openOf.end()) throw std::runtime_error("the export wrote no " + name);
        calls.files.push_back(it->second);
    };
    // Notes where the text starts before appending it: "a/b" goes at 0 and the next path at 4,
    // after the NUL. Offsets stay valid when the buffer grows, where pointers would not.
    auto path = [&](const char *text) {
        calls.pathAt.push_back(calls.paths.size());
        calls.paths.append(text).push_back('\0');
    };
    file("tracks.m3u");
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        if (IsMusic(*track) && HasText(track->strings.szTitle)) path(track->strings.szPath);
    }
    // The playlists that write a file, as the export plans them.
    const FilePlan plan = PlanFiles(db, OpenDatabase::Current() ? &OpenDatabase::Current()->Lists() : nullptr, ".m3u");
    for (const FilePlan::Playlist &p : plan.playlists) {
        if (!p.writes) continue;
        file(std::string(plan.files[p.file].c_str()));
        for (const ItdbPlaylistItem *item = p.playlist->pFirstItem; item; item = item->pNext) {
            IndexText key;
            IndexKey(key, item->header.track_id);
            calls.keyAt.push_back(calls.keys.size());
            calls.keys.append(key).push_back('\0');
            // The key is noted even for an item the index lacks, as the lookup is made anyway; a
            // path follows just for music that was found.
            const ItdbTrack *track = FindInIndex(item->header.track_id);
            if (track && IsMusic(*track)) path(track->strings.szPath);
        }
    }
    if (calls.files.size() != output.opens.size())
        throw std::runtime_error("the export wrote other files than its playlists");
    return calls;
}

std::uint64_t BareSave(const std::string &dir, const SaveOutput &output, const SaveCalls &calls) {
    std::uint64_t answers = 0;
    const char *keys = calls.keys.data();
    for (const std::size_t at : calls.keyAt) answers += KORUSzHashGetValue(phItemSet, keys + at) != nullptr;
    const char *paths = calls.paths.data();
    for (const std::size_t at : calls.pathAt) answers += BlMAVOIndexIsMusicFile(paths + at) != 0;

    const int dirFd = MakeDirectory(dir);
    // Two steps of indexing: file picks the entry in opens, whose index picks the bytes in
    // contents.
    for (const std::size_t file : calls.files) {
        const auto &[name, index] = output.opens[file];
        WriteWhole(dirFd, name, output.contents[index]);
    }
    close(dirFd);
    return answers;
}

}  // namespace itdb::bench
