// The lookup of a name in a directory in any case: a mounted player's names
// come in either, and the library (the player's files beside the database)
// and the CLI (the database below a mount point) must pick the same entry.
#pragma once

#include <climits>
#include <cstddef>

namespace itdb {

// An entry's name and its terminating zero.
using EntryName = char[NAME_MAX + 1];

// The memory a listing is kept in: the library's own allocator (which
// tests can make fail), or malloc and free.
struct ListingMemory {
    void *(*alloc)(std::size_t size);
    void (*free)(void *p);
};

enum class Lookup {
    kFound,
    kMissing,
    kFailed,  // the directory could not be read: Error() says why
};

// The names of one directory, for any number of lookups: the directory is
// read once, when the first name not there exactly is looked up, and every
// later lookup finds its name in what was read.
class DirectoryNames {
public:
    // dir ("" is the root) must outlive this object.
    DirectoryNames(const char *dir, ListingMemory memory);
    ~DirectoryNames();
    DirectoryNames(const DirectoryNames &) = delete;
    DirectoryNames &operator=(const DirectoryNames &) = delete;

    // The entry called name: name itself when dir/name is there, else the
    // first entry in byte order whose name matches in any case, so that
    // the choice is repeatable.
    Lookup Find(const char *name, EntryName &found);
    // Why the directory could not be read (an errno value): it could not be
    // opened, is no directory (ENOTDIR), or memory for its names ran out.
    int Error() const { return error_; }

private:
    bool List();

    // A player's directory holds a few dozen names: they fit here, and
    // only a larger directory asks for memory.
    static constexpr std::size_t kInlineNames = 4096;
    static constexpr std::size_t kInlineCount = 128;

    const char *dir_;
    ListingMemory memory_;
    bool listed_ = false;
    int error_ = 0;
    char *names_ = inlineNames_;     // every name, each ending in its zero
    const char **sorted_ = nullptr;  // into names_, in any case, then in byte order
    std::size_t count_ = 0;
    char inlineNames_[kInlineNames];
    const char *inlineSorted_[kInlineCount];
};

// One lookup (DirectoryNames::Find) in its own listing, kept in malloc's
// memory; false for a missing entry and for a directory that cannot be read.
bool FindInAnyCase(const char *dir, const char *name, EntryName &found);

}  // namespace itdb
