/*
 * Finds a player's database below a mount point whatever the case of its file and folder names,
 * and judges whether a path lies where disks are usually mounted. FindMountedDatabase tries three
 * known relative paths in turn through Resolve, which walks each with FindEntry.
 */
#include "mount_point.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "any_case.h"

namespace itdb2m3u {

std::optional<std::string> FindEntry(const std::string &dir, const std::string &name) {
    itdb::EntryName found;
    if (!itdb::FindInAnyCase(dir.c_str(), name.c_str(), found)) return std::nullopt;
    return dir + "/" + found;
}

namespace {

// relative's components resolved one by one below base.
std::optional<std::string> Resolve(const std::string &base, std::string_view relative) {
    std::string path = base;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string component(relative.substr(0, slash));
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        // The search goes on in the folder as spelled on disk, so each component may differ in
        // case. One missing component ends the walk.
        const std::optional<std::string> next = FindEntry(path, component);
        if (!next) return std::nullopt;
        path = *next;
    }
    return path;
}

}  // namespace

MountedDatabase FindMountedDatabase(const std::string &mountPoint) {
    MountedDatabase result;
    result.mount = mountPoint;
    while (!result.mount.empty() && result.mount.back() == '/') result.mount.pop_back();
    struct stat st;
    // The compressed database wins only as a regular file with content; an empty one falls through
    // to the plain one. The other two need only exist. With none, found is not set.
    if (const auto compressed = Resolve(result.mount, itdb::kCompressedDatabase);
        compressed && stat(compressed->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        result.found = true;
        result.path = *compressed;
    } else if (const auto plain = Resolve(result.mount, itdb::kPlainDatabase)) {
        result.found = true;
        result.path = *plain;
    } else if (const auto phone = Resolve(result.mount, itdb::kPhoneDatabase)) {
        result.found = true;
        result.path = *phone;
    }
    return result;
}

bool IsWhereDisksAreMounted(const std::string &path) {
    std::error_code ec;
    // Purely lexical, so it works for a path that no longer exists: "/mnt/x/.." becomes "/mnt/",
    // which is not below a mount folder, while "/mnt/x" is.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    const std::string text = absolute.string();
    for (const std::string_view place : {"/media/", "/mnt/", "/run/media/"})
        if (text.starts_with(place) && text.size() > place.size()) return true;
    return false;
}

}  // namespace itdb2m3u
