/*
 * Builds benchmark databases from a track count and keeps their paths for reuse. One process-wide
 * object owns the directory and a cache per variant; a lookup that misses builds the file, writes
 * it and records it. The tracks-only and compressed variants take their shape from the whole
 * workload, so asking for either first also writes the whole database.
 */
#include "workload_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "support/compressed.h"

namespace itdb::bench {
namespace {

constexpr std::uint64_t kSeed = 20070629;

class Scratch {
public:
    Scratch() {
        // mkdtemp replaces the six X characters in place, so the string must be writable and holds
        // the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "itdb-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const std::filesystem::path &Root() const { return root_; }
    // Callers keep references into these maps; std::map leaves them valid when later entries are
    // added.
    std::map<std::uint32_t, WorkloadFile> files;
    std::map<std::uint32_t, std::string> tracksOnly;
    std::map<std::uint32_t, std::string> compressed;
    unsigned long serial = 0;

private:
    std::filesystem::path root_;
};

Scratch &TheScratch() {
    static Scratch scratch;
    return scratch;
}

std::string Stem(std::uint32_t tracks) {
    return (TheScratch().Root() / ("workload-" + std::to_string(tracks))).string();
}

}  // namespace

const WorkloadFile &WorkloadFor(std::uint32_t tracks) {
    Scratch &s = TheScratch();
    auto it = s.files.find(tracks);
    if (it != s.files.end()) return it->second;

    WorkloadFile w;
    w.shape = test::ShapeForTracks(tracks, kSeed);
    w.counts = test::CountsOf(w.shape);
    w.path = Stem(tracks) + ".itdb";
    const test::ChunkBuilder b = test::BuildWorkload(w.shape);
    b.WriteTo(w.path);
    w.bytes = b.Size();
    return s.files.emplace(tracks, std::move(w)).first->second;
}

const std::string &TracksOnlyPathFor(std::uint32_t tracks) {
    Scratch &s = TheScratch();
    auto it = s.tracksOnly.find(tracks);
    if (it != s.tracksOnly.end()) return it->second;
    test::WorkloadShape shape = WorkloadFor(tracks).shape;
    shape.withPlaylists = false;
    const std::string path = Stem(tracks) + "-tracks-only.itdb";
    test::BuildWorkload(shape).WriteTo(path);
    return s.tracksOnly.emplace(tracks, path).first->second;
}

const std::string &CompressedPathFor(std::uint32_t tracks) {
    Scratch &s = TheScratch();
    auto it = s.compressed.find(tracks);
    if (it != s.compressed.end()) return it->second;
    const std::vector<std::uint8_t> packed = test::Compress(test::BuildWorkload(WorkloadFor(tracks).shape).Bytes());
    const std::string path = Stem(tracks) + "-compressed.itdb";
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(packed.data()), static_cast<std::streamsize>(packed.size()));
    return s.compressed.emplace(tracks, path).first->second;
}

std::string FreshScratchPath(const std::string &stem) {
    Scratch &s = TheScratch();
    // The counter is shared by all stems: "a" then "b" give a-1 and b-2. Nothing is created here.
    return (s.Root() / (stem + "-" + std::to_string(++s.serial))).string();
}

}  // namespace itdb::bench
