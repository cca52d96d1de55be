/*
 * Supplies the bare read and write that the library is timed against, and the captured output that
 * the write side replays. BarePass steps from chunk to chunk through PassInput, which keeps a
 * sliding window of the file in the caller's buffer. CaptureSave runs one real save, takes the
 * file names from its progress lines and loads the files. BareWrite puts that result into a new
 * directory, with MakeDirectory giving the descriptor that WriteWhole creates each file under.
 */
#include "baselines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/little_endian.h"
#include "input/input.h"
#include "measure.h"
#include "text/text_store.h"
#include "workload_files.h"

namespace itdb::bench {
namespace {

// Bytes asked for at each chunk, and also the smallest step accepted.
constexpr std::uint32_t kPrefixSize = 16;
constexpr std::uint32_t kTextOffset = 40;

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

namespace {

// The file read front to back with read(2) into one buffer, which holds the
// bytes from base on: what one chunk's look needs is made contiguous by
// moving the few bytes not looked at yet to the buffer's start.
class PassInput {
public:
    PassInput(int fd, std::uint8_t *buffer, std::size_t capacity) : fd_(fd), buffer_(buffer), capacity_(capacity) {}

    // The bytes [offset, offset + n) contiguous (n <= capacity), or null at
    // the file's end or a failed read. Offsets never go back.
    const std::uint8_t *At(std::uint64_t offset, std::size_t n) {
        // Already buffered, so no read is needed. The pointer returned here or below holds until
        // the next call, which may move or overwrite the buffer.
        if (offset >= base_ && offset + n <= base_ + length_) return buffer_ + (offset - base_);
        if (offset < base_ + length_) {
            // The wanted range starts inside the buffer but runs past its end. With bytes 0 to 99
            // held, At(90, 16) moves the last 10 to the front, and the loop below reads on behind
            // them. The ranges may overlap, hence memmove.
            const std::size_t keep = static_cast<std::size_t>(base_ + length_ - offset);
            std::memmove(buffer_, buffer_ + (offset - base_), keep);
            length_ = keep;
        } else {
            // Read on, dropping what lies before offset.
            base_ += length_;
            length_ = 0;
            // The gap is read and discarded in pieces of at most capacity: from 100 to 350 with a
            // buffer of 100 takes 100, 100 and 50 if no read comes up short.
            while (base_ < offset) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, offset - base_));
                const ssize_t got = read(fd_, buffer_, want);
                if (got <= 0) return Fail(got);
                base_ += static_cast<std::uint64_t>(got);
            }
        }
        base_ = offset;
        while (length_ < n) {
            // Asks for all the free room, not just n, so that following chunks are mostly served
            // from memory. A short read simply goes round again.
            const ssize_t got = read(fd_, buffer_ + length_, capacity_ - length_);
            if (got <= 0) return Fail(got);
            length_ += static_cast<std::size_t>(got);
        }
        return buffer_;
    }
    bool Failed() const { return failed_; }

private:
    const std::uint8_t *Fail(ssize_t got) {
        // read gives 0 at the file's end and a negative value on error. Both yield null, and this
        // flag lets the caller tell them apart.
        failed_ = got < 0;
        return nullptr;
    }

    int fd_;
    std::uint8_t *buffer_;
    std::size_t capacity_;
    std::uint64_t base_ = 0;
    std::size_t length_ = 0;
    bool failed_ = false;
};

}  // namespace

std::uint64_t BarePass(const std::string &path, std::uint8_t *buffer, std::size_t capacity) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    PassInput input(fd, buffer, capacity);
    std::uint64_t sum = 0;
    std::uint64_t offset = 0;
    while (const std::uint8_t *chunk = input.At(offset, kPrefixSize)) {
        const bool isString = chunk[2] == 'o' && chunk[3] == 'd';
        // A string chunk is passed whole by the length at 8; any other by its header length at 4,
        // which leads into the chunks nested behind the header.
        const std::uint32_t step = isString ? LoadLE32(chunk + 8) : LoadLE32(chunk + 4);
        // A step of 0 would look at the same chunk forever; anything below one prefix ends the
        // pass without an error.
        if (step < kPrefixSize) break;
        if (isString && step > kTextOffset) {
            // The text bytes the store reads.
            const std::uint32_t end = std::min(step, kMostStringBytesRead);
            // This call may shift the buffer and leave chunk stale, so step was copied out before.
            // A step of 60 sums bytes 40 to 59, if the store's limit is no lower.
            const std::uint8_t *text = input.At(offset, end);
            if (!text) break;
            for (std::uint32_t i = kTextOffset; i < end; ++i) sum += text[i];
        }
        offset += step;
    }
    const bool failed = input.Failed();
    close(fd);
    if (failed) throw std::runtime_error("cannot read " + path);
    return sum;
}

SaveOutput CaptureSave(ItdbDatabase *db, const char *prefix) {
    const std::string dir = FreshScratchPath("save-reference");
    const std::string progress = FreshScratchPath("save-progress");
    const int level = g_print_result;
    // Progress lines are needed to learn the names; the old level is put back before the result is
    // checked, so a throw leaves it restored.
    g_print_result = 1;
    int result;
    {
        // The inner block ends the redirect before the progress file is read.
        StdoutRedirect redirect(progress);
        result = SaveiTunesDB(db, dir.c_str(), prefix);
    }
    g_print_result = level;
    if (result != 0) throw std::runtime_error("SaveiTunesDB failed");

    // "creating <dir>/<name> ..." for tracks.m3u and each playlist.
    SaveOutput out;
    std::map<std::string, std::size_t> seen;
    std::istringstream lines(ReadWhole(progress));
    const std::string head = "creating " + dir + "/";
    const std::string tail = " ...";
    for (std::string line; std::getline(lines, line);) {
        // The length test keeps the subtraction below from wrapping around. For "creating
        // <dir>/Rock.m3u ..." the name left is "Rock.m3u".
        if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + tail.size()) continue;
        const std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
        // A twin's line names its file again: each file is written once.
        auto [it, fresh] = seen.emplace(name, out.contents.size());
        if (!fresh) continue;
        // The map took contents.size() just before this push, so it->second is the index of these
        // bytes.
        out.contents.push_back(ReadWhole(dir + "/" + name));
        out.opens.emplace_back(name, it->second);
        out.bytesWritten += out.contents[it->second].size();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove(progress, ec);
    return out;
}

void WriteWhole(int dirFd, const std::string &name, const std::string &bytes) {
    // The unnamed file is made in the target directory, thus on the same filesystem, as a hard
    // link requires.
    const int fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make an unnamed file for " + name);
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is a symbolic link to the open file, so AT_SYMLINK_FOLLOW is needed to link
    // the file itself.
    const bool linked = linkat(AT_FDCWD, proc, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to " + name);
    if (!linked) throw std::runtime_error("cannot link " + name);
}

int MakeDirectory(const std::string &dir) {
    // An existing directory is an error too, so callers pass a new path each time. They also own
    // the returned descriptor and must close it.
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + dir);
    return fd;
}

void BareWrite(const std::string &dir, const SaveOutput &output) {
    const int dirFd = MakeDirectory(dir);
    for (const auto &[name, index] : output.opens) WriteWhole(dirFd, name, output.contents[index]);
    close(dirFd);
}

}  // namespace itdb::bench
