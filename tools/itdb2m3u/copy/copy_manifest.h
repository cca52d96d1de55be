// The copy folder's own list of its copies, so that names stay and copies
// are trusted across syncs: for each track's 64-bit id (its dbid), the
// copy's name below the folder, and the size and modification time (in
// seconds) of the player's file it was copied from. It is a text file
// beside the copies, written whole; a line that is no entry is skipped,
// and a list of another layout keeps no names.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace itdb2m3u {

struct CopyRecord {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

class CopyManifest {
public:
    // The file's name in the copy folder: hidden, and no copy's name (a
    // copy's name never begins with a dot).
    static constexpr const char *kFileName = ".itdb2m3u-copies";

    // The folder's list (dirFd): empty when there is none or it is not one
    // of this layout (layoutKey: the template, empty for the default).
    void Read(int dirFd, const std::string &layoutKey);
    const CopyRecord *Find(std::uint64_t id) const;
    void Set(std::uint64_t id, CopyRecord record) { records_[id] = std::move(record); }
    void Forget(std::uint64_t id) { records_.erase(id); }

    // Writes it whole into dirFd; false with errno set.
    bool Write(int dirFd, const std::string &layoutKey) const;

private:
    std::unordered_map<std::uint64_t, CopyRecord> records_;
};

}  // namespace itdb2m3u
