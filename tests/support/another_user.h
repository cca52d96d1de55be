// Cases refused by file modes need a user that the modes refuse: the
// super-user is refused nothing, so as root those cases run as nobody, in
// a tree that nobody can reach.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace itdb::test {

inline constexpr uid_t kNobody = 65534;

// Who the refused cases run as: nobody as root; none otherwise, for the
// test's own user is refused already.
std::optional<uid_t> AnotherUser();

// Becomes nobody, with nobody's group and no other. Async-signal-safe, for
// a child between fork and exec; false when the process is root still.
bool BecomeNobody();

// A temporary directory for tests with cases that run as AnotherUser().
// As root it is one that nobody can reach, mode 0755: made in TMPDIR when
// nobody may search its way there, else in the first of /tmp, /var/tmp and
// /dev/shm where it may (a private TMPDIR, mode 0700, is not such a place).
// Where nobody can reach none, it is an ordinary one, and Unreachable()
// says so: the test runs what it can and skips the rest visibly.
class ReachableTempDir {
public:
    ReachableTempDir();
    ReachableTempDir(const ReachableTempDir &) = delete;
    ReachableTempDir &operator=(const ReachableTempDir &) = delete;

    // Empty when the cases of AnotherUser() can run here; else why not.
    const std::string &Unreachable() const { return unreachable_; }
    const std::filesystem::path &Path() const { return dir_->Path(); }
    std::string File(const std::string &name) const { return dir_->File(name); }

private:
    std::string unreachable_;
    std::optional<TempDir> dir_;
};

}  // namespace itdb::test
