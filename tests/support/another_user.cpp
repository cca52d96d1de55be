/*
 * Finds a temporary directory that an unprivileged user can enter, for tests run as root. Each
 * candidate is probed by a forked child that gives up root, since the test process could not take
 * it back. The created directory is probed again before it is kept; if none passes, an ordinary
 * one is made and the reason recorded.
 */
#include "support/another_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// Whether nobody may search its way into dir, asked of a child that
// becomes nobody.
bool NobodyReaches(const fs::path &dir) {
    const std::string path = dir.string();
    const pid_t child = fork();
    if (child < 0) return false;
    // The child leaves through _exit, so it runs none of the parent's exit handlers and flushes no
    // copied buffers. A failed change of user counts as unreachable.
    if (child == 0) _exit(BecomeNobody() && access(path.c_str(), X_OK) == 0 ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<uid_t> AnotherUser() { return geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt; }

bool BecomeNobody() {
    // The groups go first, because after setuid the process lacks the privilege to change them.
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() != 0;
}

ReachableTempDir::ReachableTempDir() {
    if (!AnotherUser()) {
        dir_.emplace();
        return;
    }
    std::error_code ec;
    const fs::path candidates[] = {fs::temp_directory_path(ec), "/tmp", "/var/tmp", "/dev/shm"};
    for (const fs::path &place : candidates) {
        if (place.empty() || !fs::is_directory(place, ec) || !NobodyReaches(place)) continue;
        dir_.emplace(place);
        fs::permissions(dir_->Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        if (NobodyReaches(dir_->Path())) return;
        dir_.reset();
    }
    dir_.emplace();
    unreachable_ = "user " + std::to_string(kNobody) +
                   " can reach no temporary directory here (TMPDIR, /tmp, /var/tmp, /dev/shm): its cases not run";
}

}  // namespace itdb::test
