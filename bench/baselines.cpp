#include "baselines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/little_endian.h"
#include "measure.h"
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
    const auto size = static_cast<std::size_t>(st.st_size);
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        throw std::runtime_error("cannot map " + path);
    }
    const auto *base = static_cast<const std::uint8_t *>(map);
    std::uint64_t sum = 0;
    std::size_t offset = 0;
    while (size - offset >= kPrefixSize) {
        const std::uint8_t *chunk = base + offset;
        const bool isString = chunk[2] == 'o' && chunk[3] == 'd';
        const std::uint32_t step = isString ? LoadLE32(chunk + 8) : LoadLE32(chunk + 4);
        if (step < kPrefixSize || step > size - offset) break;
        if (isString && step > kTextOffset)
            for (std::uint32_t i = kTextOffset; i < step; ++i) sum += chunk[i];
        offset += step;
    }
    munmap(map, size);
    close(fd);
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

    // "creating <dir>/<name> ..." before each file is opened.
    SaveOutput out;
    std::map<std::string, std::size_t> seen;
    std::istringstream lines(ReadWhole(progress));
    const std::string head = "creating " + dir + "/";
    const std::string tail = " ...";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + tail.size()) continue;
        const std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
        auto [it, fresh] = seen.emplace(name, out.contents.size());
        if (fresh) out.contents.push_back(ReadWhole(dir + "/" + name));
        out.opens.emplace_back(name, it->second);
        out.bytesWritten += out.contents[it->second].size();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove(progress, ec);
    return out;
}

void BareWrite(const std::string &dir, const SaveOutput &output) {
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir);
    for (const auto &[name, index] : output.opens) {
        const std::string path = dir + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
        const std::string &bytes = output.contents[index];
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        close(fd);
        if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to " + path);
    }
}

}  // namespace itdb::bench
