/*
 * Keeps a map of track ids to copy records and turns it into text and back. The text is a heading
 * line, a line with the layout key, then one line per record: id in hexadecimal, size,
 * modification time and name, parted by tabs. Reading starts from an empty map and checks both
 * head lines before it takes any record, so a list that fails there leaves nothing to find.
 * Writing builds the whole text in memory first, then hands it to a WholeFile to be committed.
 */
#include "copy_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "whole_file.h"

namespace itdb2m3u {
namespace {

// Read compares this whole line, so changing it makes every existing list read as empty, and
// CopyMusic then copies each track that has an id again.
constexpr std::string_view kHeading = "itdb2m3u copies 1";
constexpr std::string_view kLayout = "layout\t";
// Past this a file is no list of ours (a list of a million copies is some
// hundred megabytes short of it).
constexpr off_t kMostBytes = off_t{256} << 20;

// Takes digits only: no sign, space or upper-case hexadecimal. Twenty characters is the longest
// 64-bit decimal.
bool ParseUnsigned(std::string_view text, int base, std::uint64_t *value) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return false;
        const std::uint64_t next = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // For 18446744073709551616 (2^64) the last step wraps next to 0, and 0 / 10 is not the v
        // before it.
        if (next / static_cast<std::uint64_t>(base) != v) return false;  // wrapped
        v = next;
    }
    *value = v;
    return true;
}

// The next tab-separated field of line, taken off it.
std::string_view Field(std::string_view &line) {
    // Without a tab the whole rest is the field and line ends up empty, so a further number field
    // fails to parse.
    const std::size_t tab = line.find('\t');
    const std::string_view field = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
    return field;
}

}  // namespace

void CopyManifest::Read(int dirFd, const std::string &layoutKey) {
    records_.clear();
    // O_NONBLOCK keeps a FIFO of this name from hanging the open before fstat can turn it down.
    const int fd = openat(dirFd, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMostBytes) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Drops the zero bytes left when the file shrank or a read failed early.
        text.resize(got);
    }
    close(fd);
    std::string_view rest(text);
    auto nextLine = [&rest](std::string_view *line) {
        if (rest.empty()) return false;
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return false;  // a cut last line is no entry
        *line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return true;
    };
    std::string_view line;
    if (!nextLine(&line) || line != kHeading) return;
    if (!nextLine(&line) || !line.starts_with(kLayout) || line.substr(kLayout.size()) != layoutKey) return;
    while (nextLine(&line)) {
        std::uint64_t id = 0, size = 0, mtime = 0;
        // The operands run left to right, each Field taking the next column; what remains of line
        // is the name, which may not be empty.
        if (!ParseUnsigned(Field(line), 16, &id) || !ParseUnsigned(Field(line), 10, &size) ||
            !ParseUnsigned(Field(line), 10, &mtime) || line.empty() || id == 0 ||
            mtime > static_cast<std::uint64_t>(INT64_MAX))
            continue;
        // Of two lines with one id, the later wins.
        records_[id] = {std::string(line), size, static_cast<std::int64_t>(mtime)};
    }
}

// The pointer lasts until that id is forgotten or Read clears the map.
const CopyRecord *CopyManifest::Find(std::uint64_t id) const {
    const auto it = records_.find(id);
    return it == records_.end() ? nullptr : &it->second;
}

bool CopyManifest::Write(int dirFd, const std::string &layoutKey) const {
    std::string text(kHeading);
    text += '\n';
    text += kLayout;
    text += layoutKey;
    text += '\n';
    // In the order of the ids, so that one set of copies is one file.
    std::vector<std::uint64_t> ids;
    ids.reserve(records_.size());
    for (const auto &[id, record] : records_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const std::uint64_t id : ids) {
        const CopyRecord &r = records_.at(id);
        char numbers[64];
        // At most 16 + 20 + 20 characters, three tabs and the NUL: 60 of the 64 bytes.
        std::snprintf(numbers, sizeof numbers, "%016" PRIx64 "\t%" PRIu64 "\t%" PRId64 "\t", id, r.size, r.mtime);
        text += numbers;
        text += r.name;
        text += '\n';
    }
    itdb::WholeFile file;
    if (!file.Create(dirFd, kFileName)) {
        errno = file.Error();
        return false;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(file.Fd(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before Abandon, which may change errno; a write of 0 bytes sets none, hence
            // EIO.
            const int cause = n < 0 ? errno : EIO;
            file.Abandon();
            errno = cause;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!file.Commit()) {
        errno = file.Error();
        return false;
    }
    return true;
}

}  // namespace itdb2m3u
