/*
 * Keeps finding out which host calls a save needs apart from making them, so that the second part
 * can be timed alone. SaveCallsOf walks the open database and its file plan and notes, per file,
 * the index keys and the paths to test; BareSave replays them and writes the captured bytes. The
 * same database must stay open through both: the keys are looked up in phItemSet and the paths
 * point into its track records.
 */
#include "bare_save.h"

#include <sys/stat.h>

#include <map>
#include <stdexcept>

#include "database/open_database.h"
#include "database/track_index.h"
#include "host/host_services.h"
#include "output/file_names.h"

namespace itdb::bench {
namespace {

bool HasText(const char *text) { return text && *text; }

bool IsMusic(const ItdbTrack &track) {
    return HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
}

}  // namespace

SaveCalls SaveCallsOf(const ItdbDatabase &db, const SaveOutput &output) {
    std::map<std::string, std::size_t> contentsOf;
    for (const auto &[name, index] : output.opens) contentsOf[name] = index;
    auto contents = [&](const std::string &name) {
        const auto it = contentsOf.find(name);
        if (it == contentsOf.end()) throw std::runtime_error("the export wrote no " + name);
        return it->second;
    };
    SaveCalls calls;
    SaveCalls::File &tracks = calls.files.emplace_back();
    tracks.contents = contents("tracks.m3u");
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        if (IsMusic(*track) && HasText(track->strings.szTitle)) tracks.paths.push_back(track->strings.szPath);
    }
    // The playlists that write a file, as the export plans them.
    const FilePlan plan = PlanFiles(db, OpenDatabase::Current() ? &OpenDatabase::Current()->Lists() : nullptr, ".m3u");
    for (const FilePlan::Playlist &p : plan.playlists) {
        if (!p.writes) continue;
        SaveCalls::File &file = calls.files.emplace_back();
        file.contents = contents(std::string(plan.files[p.file].c_str()));
        for (const ItdbPlaylistItem *item = p.playlist->pFirstItem; item; item = item->pNext) {
            IndexText key;
            IndexKey(key, item->header.track_id);
            file.keys.emplace_back(key);
            const ItdbTrack *track = FindInIndex(item->header.track_id);
            // An item whose track is not found keeps its key but adds no path: five items, one not
            // found and one not music, give five keys and three paths.
            if (track && IsMusic(*track)) file.paths.push_back(track->strings.szPath);
        }
    }
    // contents() throws for a planned file the output lacks; comparing the counts catches an
    // output file that no plan entry covers.
    if (calls.files.size() != output.opens.size())
        throw std::runtime_error("the export wrote other files than its playlists");
    return calls;
}

std::uint64_t BareSave(const std::string &dir, const SaveOutput &output, const SaveCalls &calls) {
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir);
    std::uint64_t answers = 0;
    for (const SaveCalls::File &file : calls.files) {
        for (const std::string &key : file.keys) answers += KORUSzHashGetValue(phItemSet, key.c_str()) != nullptr;
        for (const char *path : file.paths) answers += BlMAVOIndexIsMusicFile(path) != 0;

        // The files stand in the plan's order, which need not be that of output.opens, so the
        // index noted by SaveCallsOf finds the entry.
        const auto &[name, index] = output.opens[file.contents];
        WriteWhole(dir + "/" + name, output.contents[index]);
    }
    return answers;
}

}  // namespace itdb::bench
