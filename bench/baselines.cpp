#include "baselines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

std::uint64_t BarePass(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        throw std::runtime_error("cannot stat " + path);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The library's own window over the file: read(2) into a bounded buffer.
    FileSource file(fd, size);
    Window window(file, kDefaultFill);
    std::uint64_t sum = 0;
    std::uint32_t offset = 0;
    for (;;) {
        const std::size_t got = window.Fetch(offset, kPrefixSize);
        if (got < kPrefixSize) break;
        const std::uint8_t *chunk = window.Data();
        const bool isString = chunk[2] == 'o' && chunk[3] == 'd';
        const std::uint32_t step = isString ? LoadLE32(chunk + 8) : LoadLE32(chunk + 4);
        if (step < kPrefixSize || !window.ReadAndDropTo(step)) break;
        if (isString && step > kTextOffset) {
            // The text bytes the store reads.
            const std::uint32_t end = std::min(step, kMostStringBytesRead);
            if (window.Fetch(offset, end) < end) break;
            const std::uint8_t *text = window.Data();
            for (std::uint32_t i = kTextOffset; i < end; ++i) sum += text[i];
        }
        offset += step;
    }
    const bool failed = window.Failure() != InputFailure::kNone;
    close(fd);
    if (failed) throw std::runtime_error("cannot read " + path);
    return sum;
}

SaveOutput CaptureSave(ItdbDatabase *db, const char *prefix) {
    const std::string dir = FreshScratchPath("save-reference");
    const std::string progress = FreshScratchPath("save-progress");
    const int level = g_print_result;
    g_print_result = 1;
    int result;
    {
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
        if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + tail.size()) continue;
        const std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
        // A twin's line names its file again: each file is written once.
        auto [it, fresh] = seen.emplace(name, out.contents.size());
        if (!fresh) continue;
        out.contents.push_back(ReadWhole(dir + "/" + name));
        out.opens.emplace_back(name, it->second);
        out.bytesWritten += out.contents[it->second].size();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove(progress, ec);
    return out;
}

void WriteWhole(const std::string &path, const std::string &bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to " + path);
}

void BareWrite(const std::string &dir, const SaveOutput &output) {
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir);
    for (const auto &[name, index] : output.opens) WriteWhole(dir + "/" + name, output.contents[index]);
}

}  // namespace itdb::bench
