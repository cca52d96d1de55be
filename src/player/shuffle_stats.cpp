#include "player/shuffle_stats.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "common/little_endian.h"
#include "common/log.h"
#include "player/shuffle_file.h"

namespace itdb {
namespace {

// The 3rd/4th generation's.
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kLeastEntry = 24;  // through the last skip's time
// The 1st/2nd generation's.
constexpr std::uint32_t kOldHeaderSize = 6;
constexpr std::uint32_t kOldEntrySize = 18;
constexpr std::uint32_t kOldTimeStep = 256;  // ms

class StatsReader {
public:
    StatsReader(ShuffleFile &file, ShuffleStats &stats) : file_(file), stats_(stats) {}

    PlayerFileStatus Read(ShuffleGeneration generation) {
        return generation == ShuffleGeneration::kThirdOrFourth ? ReadNew() : ReadOld();
    }

private:
    PlayerFileStatus Damaged(const char *why, std::uint64_t offset) {
        ITDB_LOG("%s: %s at 0x%06X", file_.Path(), why, static_cast<unsigned>(offset));
        return PlayerFileStatus::kUnusable;
    }
    PlayerFileStatus Stopped() const {
        return file_.Status() == PlayerFileStatus::kReady ? PlayerFileStatus::kUnusable : file_.Status();
    }

    PlayerFileStatus ReadNew() {
        stats_.hasTimes = true;
        std::uint8_t head[kHeaderSize];
        if (!file_.Holds(0, kHeaderSize)) return Damaged("too short for its header", 0);
        if (!file_.Read(0, head, sizeof head)) return Stopped();
        const std::uint32_t count = LoadLE32(head);
        // Every entry takes at least its least length: a count the file
        // cannot hold costs nothing.
        if (!file_.Holds(kHeaderSize, std::uint64_t{count} * kLeastEntry))
            return Damaged("more entries than the file holds", 0);
        stats_.entries.resize(count);
        std::uint64_t at = kHeaderSize;
        std::uint8_t entry[kLeastEntry];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!file_.Holds(at, kLeastEntry)) return Damaged("entry runs past the end", at);
            if (!file_.Read(at, entry, sizeof entry)) return Stopped();
            const std::uint32_t length = LoadLE32(entry);
            if (length < kLeastEntry || !file_.Holds(at, length)) return Damaged("entry of a wrong length", at);
            ShuffleStatsEntry &e = stats_.entries[i];
            e.offset = at;
            e.bookmarkMs = LoadLE32(entry + 4);
            e.plays = LoadLE32(entry + 8);
            e.lastPlayed = LoadLE32(entry + 12);
            e.skips = LoadLE32(entry + 16);
            e.lastSkipped = LoadLE32(entry + 20);
            at += length;
        }
        return PlayerFileStatus::kReady;
    }

    PlayerFileStatus ReadOld() {
        stats_.hasTimes = false;
        std::uint8_t head[kOldHeaderSize];
        if (!file_.Holds(0, kOldHeaderSize)) return Damaged("too short for its header", 0);
        if (!file_.Read(0, head, sizeof head)) return Stopped();
        const std::uint32_t count = LoadLE24(head);
        if (!file_.Holds(kOldHeaderSize, std::uint64_t{count} * kOldEntrySize))
            return Damaged("more entries than the file holds", 0);
        stats_.entries.resize(count);
        std::uint8_t entry[kOldEntrySize];
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = kOldHeaderSize + std::uint64_t{i} * kOldEntrySize;
            if (!file_.Read(at, entry, sizeof entry)) return Stopped();
            if (LoadLE24(entry) != kOldEntrySize) return Damaged("entry of a wrong length", at);
            ShuffleStatsEntry &e = stats_.entries[i];
            e.offset = at;
            e.bookmarkMs = LoadLE24(entry + 3) * kOldTimeStep;
            e.plays = LoadLE24(entry + 12);
            e.skips = LoadLE24(entry + 15);
        }
        return PlayerFileStatus::kReady;
    }

    ShuffleFile &file_;
    ShuffleStats &stats_;
};

}  // namespace

PlayerFileStatus ReadShuffleStats(const char *path, ShuffleGeneration generation, ShuffleStats &stats, int &error) {
    stats = ShuffleStats{};
    error = 0;
    ShuffleFile file;
    PlayerFileStatus status = file.Open(path);
    if (status == PlayerFileStatus::kReady) {
        try {
            status = StatsReader(file, stats).Read(generation);
        } catch (const std::bad_alloc &) {
            ITDB_LOG("no memory to read %s: %s", path, std::strerror(ENOMEM));
            stats = ShuffleStats{};
            error = ENOMEM;
            return PlayerFileStatus::kFailed;
        }
    }
    if (status == PlayerFileStatus::kFailed) error = file.Error();
    if (status != PlayerFileStatus::kReady) stats = ShuffleStats{};
    return status;
}

}  // namespace itdb
