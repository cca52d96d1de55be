/*
 * Builds benchmark databases on demand and remembers them by track count. The first request for a
 * count writes three variants into a temporary directory, and later requests return the same
 * record without touching the disk. The directory and the records share one static object, created
 * on first use and destroyed at normal exit.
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
        std::string pattern = (std::filesystem::temp_directory_path() / "itdb-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~Scratch() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const std::filesystem::path &Root() const { return root_; }
    // Map nodes stay put on insertion, so references returned by WorkloadFor remain valid as other
    // counts are added.
    std::map<std::uint32_t, WorkloadFile> files;
    unsigned long serial = 0;

private:
    std::filesystem::path root_;
};

Scratch &TheScratch() {
    static Scratch scratch;
    return scratch;
}

}  // namespace

const WorkloadFile &WorkloadFor(std::uint32_t tracks) {
    Scratch &s = TheScratch();
    auto it = s.files.find(tracks);
    if (it != s.files.end()) return it->second;

    WorkloadFile w;
    w.shape = test::ShapeForTracks(tracks, kSeed);
    w.counts = test::CountsOf(w.shape);
    const std::string stem = (s.Root() / ("workload-" + std::to_string(tracks))).string();
    w.path = stem + ".itdb";
    {
        const test::ChunkBuilder b = test::BuildWorkload(w.shape);
        b.WriteTo(w.path);
        w.bytes = b.Size();
        w.compressedPath = stem + "-compressed.itdb";
        const std::vector<std::uint8_t> packed = test::Compress(b.Bytes());
        std::ofstream(w.compressedPath, std::ios::binary)
            .write(reinterpret_cast<const char *>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }
    test::WorkloadShape tracksOnly = w.shape;
    tracksOnly.withPlaylists = false;
    w.tracksOnlyPath = stem + "-tracks-only.itdb";
    test::BuildWorkload(tracksOnly).WriteTo(w.tracksOnlyPath);
    // Stored last, so an exception while building leaves no entry and the next call starts over.
    return s.files.emplace(tracks, std::move(w)).first->second;
}

// The serial is shared by all stems: "a" then "b" give a-1 and b-2. Nothing is created here.
std::string FreshScratchPath(const std::string &stem) {
    Scratch &s = TheScratch();
    return (s.Root() / (stem + "-" + std::to_string(++s.serial))).string();
}

}  // namespace itdb::bench
