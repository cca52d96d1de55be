// A player's mount point given as DATABASE: where its database lies.
#pragma once

#include <optional>
#include <string>

#include "player_tree.h"

namespace itdb2m3u {

struct MountedDatabase {
    bool found = false;
    std::string mount;  // the mount point without trailing slashes
    std::string path;   // the database file chosen, when found
};

// The entry of dir called name, exactly, or else in any case; when several
// differ only in case, the first in byte order, so the choice is repeatable.
std::optional<std::string> FindEntry(const std::string &dir, const std::string &name);

// The compressed database when it is there and not empty, else the plain
// one, else a phone's; each component matched exactly first, then in any
// case.
MountedDatabase FindMountedDatabase(const std::string &mountPoint);

// Whether path lies where removable disks are mounted (/media, /mnt,
// /run/media): a path there that is missing is most likely a player that
// is no longer mounted.
bool IsWhereDisksAreMounted(const std::string &path);

}  // namespace itdb2m3u
