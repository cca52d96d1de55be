/*
 * Tries each track's path as it is named, and only when stat fails looks it up component by
 * component in any case. One PathsInAnyCase serves the whole run, so its directory listings are
 * shared by all the tracks.
 */
#include "track_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

namespace itdb2m3u {

// The path grows by the names as found on the disk, and is itself the key of the next listing:
// "ipod/music" below "/mnt" may list "/mnt" and then "/mnt/IPOD", which "iPod/Music" uses again.
// The first component not found ends the search.
std::optional<std::string> PathsInAnyCase::Find(const std::string &base, std::string_view relative) {
    std::string path = base;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string component(relative.substr(0, slash));
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        if (component.empty()) continue;
        auto [at, added] = directories_.try_emplace(path);
        // The key outlives the listing that names its directory by it.
        if (added)
            at->second =
                std::make_unique<itdb::DirectoryNames>(at->first.c_str(), itdb::ListingMemory{std::malloc, std::free});
        itdb::EntryName found;
        if (at->second->Find(component.c_str(), found) != itdb::Lookup::kFound) return std::nullopt;
        path += "/";
        path += found;
    }
    return path;
}

std::vector<std::string> FindTrackFiles(const ItdbDatabase &db, const std::string &player) {
    std::vector<std::string> found;
    PathsInAnyCase paths;
    // The root, as a prefix "/" or "", is "" to join "/NAME" to.
    const std::string base = player == "/" ? "" : player;
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        // Added before any test can skip the track, so that entry n stays track n's; it is left
        // empty unless the search below finds a path.
        found.emplace_back();
        const char *path = track->strings.szPath;
        if (!path || !*path) continue;
        struct stat st;
        if (stat((base + path).c_str(), &st) == 0) continue;
        std::string_view relative(path);
        while (relative.starts_with('/')) relative.remove_prefix(1);
        if (std::optional<std::string> other = paths.Find(base, relative)) found.back() = std::move(*other);
    }
    return found;
}

}  // namespace itdb2m3u
