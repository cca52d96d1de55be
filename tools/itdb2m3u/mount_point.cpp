#include "mount_point.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string_view>

namespace itdb2m3u {

std::optional<std::string> FindEntry(const std::string &dir, const std::string &name) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0) return dir + "/" + name;
    DIR *d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return std::nullopt;
    std::set<std::string> matches;
    while (const dirent *entry = readdir(d))
        if (strcasecmp(entry->d_name, name.c_str()) == 0) matches.insert(entry->d_name);
    closedir(d);
    if (matches.empty()) return std::nullopt;
    return dir + "/" + *matches.begin();
}

namespace {

// relative's components resolved one by one below base.
std::optional<std::string> Resolve(const std::string &base, std::string_view relative) {
    std::string path = base;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string component(relative.substr(0, slash));
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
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
    if (const auto compressed = Resolve(result.mount, kCompressedDatabase);
        compressed && stat(compressed->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        result.found = true;
        result.path = *compressed;
    } else if (const auto plain = Resolve(result.mount, kPlainDatabase)) {
        result.found = true;
        result.path = *plain;
    }
    return result;
}

}  // namespace itdb2m3u
