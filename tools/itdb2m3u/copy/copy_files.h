// Copies of the player's files: byte for byte, each to a temporary in its
// target folder renamed into place once whole, with the source's
// modification time, so that a final name only ever holds a whole copy.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tags/play_tags.h"

namespace itdb2m3u {

// What stands at a source's path, looked at without following a link.
enum class SourceKind { kRegular, kMissing, kLink, kNotRegular, kUnreadable };

struct Source {
    SourceKind kind = SourceKind::kMissing;
    int error = 0;  // kUnreadable: why
    struct stat st {};
};

Source LookAtSource(const char *path);
// "No such file or directory", "a symbolic link", ...: why a source is not
// copied.
std::string SourceProblem(const Source &source);

// The folder the copies go to, made with its missing parents and opened;
// folders below it are made as the copies need them, and none of them is
// reached through a symbolic link. Each is rid of the temporaries a killed
// run left there before a copy is written to it.
class CopyFolder {
public:
    explicit CopyFolder(const char *path);
    ~CopyFolder();
    CopyFolder(const CopyFolder &) = delete;
    CopyFolder &operator=(const CopyFolder &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int Error() const { return error_; }  // why it is not open
    // The folder as an absolute path free of symbolic links.
    const std::string &Resolved() const { return resolved_; }

    // Whether the copy at name (a relative path) is there already: a
    // regular file of the source's size and modification time (to the
    // second either way, which is what FAT keeps).
    bool HasCopy(const std::string &name, const struct stat &source) const;

    // The folder of name, made when missing; -1 with errno set when it
    // cannot be made or opened. Owned by this object, valid until the
    // next call.
    int FolderOf(const std::string &name);

private:
    int fd_ = -1;
    int error_ = 0;
    std::string resolved_;
    std::string lastFolder_;
    std::unordered_set<std::string> cleaned_;  // folders rid of leftover temporaries
    int lastFd_ = -1;
};

struct CopyResult {
    enum class Kind { kCopied, kNotOnPlayer, kFailed } kind = Kind::kFailed;
    std::string cause;          // kNotOnPlayer, kFailed
    int error = 0;              // kFailed: the errno behind the cause
    bool stop = false;          // kFailed: the target's disk is full or failing; no copy after this one can succeed
    bool sourceFailed = false;  // kFailed: the player's file could not be read (cause says why)
    std::uint64_t bytes = 0;
    // kCopied with tags asked for: why they could not be written (the copy
    // was then made again without them); empty when they were.
    std::string tagProblem;
    std::int64_t mtime = 0;  // kCopied: the source's modification time, in seconds
};

// Copies the file at source to name below folder. advance is told of the
// bytes as they are copied. With tags, the copy gets them in its own tags
// while it is still a temporary, so that its name only ever holds a whole,
// tagged copy; the source is only ever read. opened, when given, is told
// the source's size once it is open: what is copied of it.
CopyResult CopyFile(const char *source, CopyFolder &folder, const std::string &name,
                    const std::function<void(std::uint64_t)> &advance, const itdb::PlayTags *tags = nullptr,
                    const std::function<void(std::uint64_t)> &opened = {});

}  // namespace itdb2m3u
