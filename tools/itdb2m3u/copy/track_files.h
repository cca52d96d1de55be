// Where each track's file is on the player, found as the database is
// found: the path as the track names it first, then each of its
// components in any case (a copy of a player on a disk that keeps case,
// IPOD_CONTROL/MUSIC/..., say). Each directory is read at most once for
// all the tracks.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "any_case.h"
#include "itunesdb.h"

namespace itdb2m3u {

// The paths below a directory, each component matched in any case; the
// names of each directory read once, for every path looked up.
class PathsInAnyCase {
public:
    // base ("" is the root) followed by relative ('/'-separated): the path
    // that is there, or nothing.
    std::optional<std::string> Find(const std::string &base, std::string_view relative);

private:
    std::map<std::string, std::unique_ptr<itdb::DirectoryNames>> directories_;
};

// Per track of db's track list, in order: the path of its file on the
// player (player followed by the track's path) where that is found only in
// another case; empty where the path is there as the track names it, where
// the track has no path, and where the file is nowhere.
std::vector<std::string> FindTrackFiles(const ItdbDatabase &db, const std::string &player);

}  // namespace itdb2m3u
