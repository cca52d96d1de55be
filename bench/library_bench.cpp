// The library's entry points on realistic databases of 1,000, 10,000 and
// 100,000 tracks (the open also at 1,000,000), each beside its floor over
// the same file (the bare open, the bare save: less work than the job can
// take, the host's calls included), with time per track, the ratio to the
// floor and the memory an open database holds. The small open is measured
// twice: in a host whose heap is as a fresh process finds it, and in one
// that reopens. A summary of the targets, each beside its figure, follows
// the table.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_open.h"
#include "bare_save.h"
#include "baselines.h"
#include "converter_bench.h"
#include "copy_names_bench.h"
#include "itunesdb.h"
#include "measure.h"
#include "workload_files.h"

namespace itdb::bench {
namespace {

constexpr std::uint32_t kSmallest = 1'000;
constexpr std::uint32_t kLargest = 100'000;
// The open alone goes on to this size: flat cost per track past kLargest.
constexpr std::uint32_t kMillion = 1'000'000;
constexpr const char *kPrefix = "/mnt/player";
// A floor is timed over at least this long, and at least kFloorRuns times.
constexpr double kFloorSeconds = 0.5;
constexpr int kFloorRuns = 5;

// Memory an open database holds, split into the tracks' part (records,
// texts, index) and the playlists' part.
struct Held {
    double residentPerTrack = 0;
    double residentPerItem = 0;
};

// What is measured once per size and shared by the benchmarks.
struct Reference {
    double barePassSeconds = 0;
    double bareOpenSeconds = 0;
    double bareReopenSeconds = 0;
    bool haveOpenWork = false;
    OpenWork openWork;
    double bareWriteSeconds = 0;
    double bareSaveSeconds = 0;
    bool haveSave = false;
    SaveOutput save;
    bool haveHeld = false;
    Held held;
};

std::map<std::uint32_t, Reference> g_references;

// Figures of every run of each benchmark and size, for the summary. The
// library also runs a benchmark with fewer iterations while it finds out
// how many to do; the repetitions it reports are the runs with the most.
struct Figures {
    std::vector<std::pair<std::int64_t, double>> perTrackNs;  // iterations, figure
    std::vector<std::pair<std::int64_t, double>> ratio;       // to the floor measured once per size
};
std::map<std::string, std::map<std::uint32_t, Figures>> g_figures;

class OpenDatabase {
public:
    explicit OpenDatabase(const std::string &path) {
        if (OpeniTunesDB(path.c_str(), &db_) != 0) {
            CloseiTunesDB(&db_);
            throw std::runtime_error("OpeniTunesDB failed on " + path);
        }
    }
    ~OpenDatabase() { CloseiTunesDB(&db_); }
    OpenDatabase(const OpenDatabase &) = delete;
    OpenDatabase &operator=(const OpenDatabase &) = delete;
    ItdbDatabase *Get() { return &db_; }

private:
    ItdbDatabase db_{};
};

// The mean of a timed step, run once to warm up and then repeated.
double MeanSeconds(const std::function<double()> &timedRun) {
    timedRun();
    double total = 0;
    int runs = 0;
    while (runs < kFloorRuns || total < kFloorSeconds) {
        total += timedRun();
        ++runs;
    }
    return total / runs;
}

// The bare pass's buffer, allocated once: memory in place.
std::uint8_t *PassBuffer() {
    static std::vector<std::uint8_t> buffer(BareWindowBytes());
    return buffer.data();
}

std::uint64_t TheBarePass(const WorkloadFile &w) { return BarePass(w.path, PassBuffer(), BareWindowBytes()); }

double TimeBarePass(const WorkloadFile &w) {
    const Stopwatch watch;
    benchmark::DoNotOptimize(TheBarePass(w));
    return watch.Seconds();
}

// Before each open in a fresh-heap host, untimed: the C library gives back
// what it holds free, as a fresh process has none.
// Then, as in every run that takes fresh memory, the machine's free memory
// is backed for what the open will hold.
void PrepareHost(Host host, std::uint64_t heldBytes) {
    if (host != Host::kFreshHeap) return;
    TrimHeap();
    BackFreshMemory(heldBytes);
}

void RemoveTree(const std::string &path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

double TimeBareWrite(const SaveOutput &save) {
    const std::string dir = FreshScratchPath("bare-write");
    BackFreshMemory(save.bytesWritten);
    const Stopwatch watch;
    BareWrite(dir, save);
    const double seconds = watch.Seconds();
    RemoveTree(dir);
    return seconds;
}

const SaveOutput &SaveOf(std::uint32_t tracks) {
    Reference &r = g_references[tracks];
    if (!r.haveSave) {
        OpenDatabase db(WorkloadFor(tracks).path);
        r.save = CaptureSave(db.Get(), kPrefix);
        r.haveSave = true;
    }
    return r.save;
}

const OpenWork &OpenWorkFor(std::uint32_t tracks) {
    Reference &r = g_references[tracks];
    if (!r.haveOpenWork) {
        OpenDatabase db(WorkloadFor(tracks).path);
        r.openWork = OpenWorkOf(*db.Get());
        r.haveOpenWork = true;
    }
    return r.openWork;
}

double TimeBareOpen(const WorkloadFile &w, const OpenWork &work, Host host) {
    PrepareHost(host, work.heldBytes);
    const Stopwatch watch;
    benchmark::DoNotOptimize(BareOpen(w.path, work, host));
    return watch.Seconds();
}

double BareOpenSeconds(std::uint32_t tracks, Host host) {
    Reference &r = g_references[tracks];
    double &seconds = host == Host::kFreshHeap ? r.bareOpenSeconds : r.bareReopenSeconds;
    if (seconds == 0) {
        const WorkloadFile &w = WorkloadFor(tracks);
        const OpenWork &work = OpenWorkFor(tracks);
        seconds = MeanSeconds([&] { return TimeBareOpen(w, work, host); });
    }
    return seconds;
}

double BarePassSeconds(std::uint32_t tracks) {
    Reference &r = g_references[tracks];
    if (r.barePassSeconds == 0) {
        const WorkloadFile &w = WorkloadFor(tracks);
        r.barePassSeconds = MeanSeconds([&] { return TimeBarePass(w); });
    }
    return r.barePassSeconds;
}

double BareWriteSeconds(std::uint32_t tracks) {
    Reference &r = g_references[tracks];
    if (r.bareWriteSeconds == 0) {
        const SaveOutput &save = SaveOf(tracks);
        r.bareWriteSeconds = MeanSeconds([&] { return TimeBareWrite(save); });
    }
    return r.bareWriteSeconds;
}

double TimeBareSave(const SaveOutput &save, const SaveCalls &calls) {
    const std::string dir = FreshScratchPath("bare-save");
    BackFreshMemory(save.bytesWritten);
    const Stopwatch watch;
    benchmark::DoNotOptimize(BareSave(dir, save, calls));
    const double seconds = watch.Seconds();
    RemoveTree(dir);
    return seconds;
}

// Measured with the workload open: the lookups go to its index.
double BareSaveSeconds(std::uint32_t tracks) {
    Reference &r = g_references[tracks];
    if (r.bareSaveSeconds == 0) {
        const SaveOutput &save = SaveOf(tracks);
        OpenDatabase db(WorkloadFor(tracks).path);
        const SaveCalls calls = SaveCallsOf(*db.Get(), save);
        r.bareSaveSeconds = MeanSeconds([&] { return TimeBareSave(save, calls); });
    }
    return r.bareSaveSeconds;
}

// The arena's large blocks are mapped, not taken from the heap: only
// resident memory sees all of an open database.
struct Growth {
    double resident = 0;
};

// What OpeniTunesDB leaves allocated until CloseiTunesDB. One open and
// close first, so that what the process sets up once is not counted.
Growth HeldByOpen(const std::string &path) {
    { OpenDatabase warm(path); }
    TrimHeap();
    const std::uint64_t resident = ResidentBytes();
    OpenDatabase db(path);
    Growth g;
    g.resident = static_cast<double>(ResidentBytes()) - static_cast<double>(resident);
    return g;
}

const Held &HeldOf(std::uint32_t tracks) {
    Reference &r = g_references[tracks];
    if (!r.haveHeld) {
        const WorkloadFile &w = WorkloadFor(tracks);
        const Growth tracksOnly = HeldByOpen(TracksOnlyPathFor(tracks));
        const Growth whole = HeldByOpen(w.path);
        const auto n = static_cast<double>(w.counts.tracks);
        const auto items = static_cast<double>(w.counts.items);
        r.held.residentPerTrack = tracksOnly.resident / n;
        r.held.residentPerItem = (whole.resident - tracksOnly.resident) / items;
        r.haveHeld = true;
    }
    return r.held;
}

std::uint32_t TracksOf(const benchmark::State &state) { return static_cast<std::uint32_t>(state.range(0)); }

void Nothing() {}

// The median over the runs with the most iterations: the repetitions.
double Median(const std::vector<std::pair<std::int64_t, double>> &runs) {
    std::int64_t most = 0;
    for (const auto &run : runs) most = std::max(most, run.first);
    std::vector<double> v;
    for (const auto &run : runs)
        if (run.first == most) v.push_back(run.second);
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs timed once per iteration, measured by the wall clock, then untimed,
// and sets the counters every benchmark shows. floorSeconds 0: no ratio.
template <typename Timed, typename Untimed = void (*)(), typename Before = void (*)()>
void Measure(benchmark::State &state, const char *name, double floorSeconds, Timed timed, Untimed untimed = Nothing,
             Before before = Nothing) {
    const std::uint32_t tracks = TracksOf(state);
    double total = 0;
    long faults = 0;
    for (auto _ : state) {
        before();
        const long faultsBefore = MinorFaults();
        const Stopwatch watch;
        timed();
        const double seconds = watch.Seconds();
        faults += MinorFaults() - faultsBefore;
        state.SetIterationTime(seconds);
        total += seconds;
        untimed();
    }
    const double mean = total / static_cast<double>(state.iterations());
    // Page faults do not depend on the machine's load: they show what fresh
    // memory a run takes where its time is noisy.
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
    const double perTrackNs = mean * 1e9 / tracks;
    auto &byName = g_figures[name];
    Figures &f = byName[tracks];
    f.perTrackNs.emplace_back(state.iterations(), perTrackNs);
    state.counters["ns/track"] = perTrackNs;
    if (floorSeconds > 0) {
        f.ratio.emplace_back(state.iterations(), mean / floorSeconds);
        state.counters["x_floor"] = f.ratio.back().second;
    }
    if (tracks != kSmallest && byName.count(kSmallest))
        state.counters["x_per_track_1k"] = perTrackNs / Median(byName[kSmallest].perTrackNs);
}

void QuietGlobals() {
    g_fDebug = 0;
    g_print_result = 0;
}

void BM_BarePass(benchmark::State &state) {
    std::fflush(stdout);
    const WorkloadFile &w = WorkloadFor(TracksOf(state));
    Measure(state, "BarePass", 0, [&] { benchmark::DoNotOptimize(TheBarePass(w)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(w.bytes) * state.iterations());
}

void MeasureBareOpen(benchmark::State &state, const char *name, Host host) {
    std::fflush(stdout);
    const std::uint32_t tracks = TracksOf(state);
    const WorkloadFile &w = WorkloadFor(tracks);
    const OpenWork &work = OpenWorkFor(tracks);
    Measure(
        state, name, 0, [&] { benchmark::DoNotOptimize(BareOpen(w.path, work, host)); }, Nothing,
        [&] { PrepareHost(host, work.heldBytes); });
    state.counters["written_B/track"] = static_cast<double>(work.heldBytes) / tracks;
}

void BM_BareOpen(benchmark::State &state) { MeasureBareOpen(state, "BareOpen", Host::kFreshHeap); }
void BM_BareOpenReopen(benchmark::State &state) { MeasureBareOpen(state, "BareOpenReopen", Host::kReopening); }

// OpeniTunesDB and CloseiTunesDB of path in host, timed as name against
// floor.
void MeasureOpenClose(benchmark::State &state, const char *name, const std::string &path, double floor, Host host) {
    bool failed = false;
    const std::uint64_t held = OpenWorkFor(TracksOf(state)).heldBytes;
    Measure(
        state, name, floor,
        [&] {
            ItdbDatabase db{};
            failed |= OpeniTunesDB(path.c_str(), &db) != 0;
            CloseiTunesDB(&db);
        },
        Nothing, [&] { PrepareHost(host, held); });
    if (failed) state.SkipWithError("OpeniTunesDB failed");
}

void BM_OpenClose(benchmark::State &state) {
    std::fflush(stdout);
    QuietGlobals();
    const std::uint32_t tracks = TracksOf(state);
    const WorkloadFile &w = WorkloadFor(tracks);
    const double floor = BareOpenSeconds(tracks, Host::kFreshHeap);
    const double barePass = BarePassSeconds(tracks);
    MeasureOpenClose(state, "OpenClose", w.path, floor, Host::kFreshHeap);
    state.counters["x_bare_pass"] = g_figures["OpenClose"][tracks].perTrackNs.back().second * tracks * 1e-9 / barePass;
    // What an open holds is measured up to kLargest: the million-track
    // workload would need a tracks-only copy of 1.5 GB more.
    if (tracks <= kLargest) {
        const Held &held = HeldOf(tracks);
        state.counters["B/track"] = held.residentPerTrack;
        state.counters["B/item"] = held.residentPerItem;
    }
}

void BM_OpenCloseReopen(benchmark::State &state) {
    std::fflush(stdout);
    QuietGlobals();
    const std::uint32_t tracks = TracksOf(state);
    const double floor = BareOpenSeconds(tracks, Host::kReopening);
    MeasureOpenClose(state, "OpenCloseReopen", WorkloadFor(tracks).path, floor, Host::kReopening);
}

void Verdict(const char *what, double value, double limit, const char *unit) {
    std::printf("  %-44s %10.3f%-2s  target <= %8.3f%-2s  %s\n", what, value, unit, limit, unit,
                value <= limit ? "met" : "MISSED");
}

// The compressed copy of the same workload, against the plain file's floor.
void BM_OpenCloseCompressed(benchmark::State &state) {
    std::fflush(stdout);
    QuietGlobals();
    const std::uint32_t tracks = TracksOf(state);
    MeasureOpenClose(state, "OpenCloseCompressed", CompressedPathFor(tracks), BareOpenSeconds(tracks, Host::kFreshHeap),
                     Host::kFreshHeap);
}

// Resident memory around one OpeniTunesDB in a fresh child: what the open
// leaves resident, and the most that was resident during it, both over
// what was resident before it.
struct Peak {
    double held = 0;
    double peak = 0;
};

std::uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

Peak PeakDuringOpen(const std::string &path) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(fds[0]);
        QuietGlobals();
        TrimHeap();
        double out[3] = {-1, 0, 0};
        // Resets the peak to what is resident now.
        if (std::ofstream("/proc/self/clear_refs") << "5") {
            const std::uint64_t before = ResidentBytes();
            ItdbDatabase db{};
            const int result = OpeniTunesDB(path.c_str(), &db);
            const std::uint64_t after = ResidentBytes();
            const std::uint64_t peak = PeakResidentBytes();
            if (result == 0 && peak >= before) {
                out[0] = 0;
                out[1] = static_cast<double>(after) - static_cast<double>(before);
                out[2] = static_cast<double>(peak - before);
            }
        }
        const ssize_t n = write(fds[1], out, sizeof out);
        _exit(n == static_cast<ssize_t>(sizeof out) ? 0 : 1);
    }
    close(fds[1]);
    double in[3] = {-1, 0, 0};
    const ssize_t n = read(fds[0], in, sizeof in);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (n != static_cast<ssize_t>(sizeof in) || in[0] != 0)
        throw std::runtime_error("cannot measure the open of " + path);
    return {in[1], in[2]};
}

void PrintPeak(const char *what, const std::string &path) {
    const Peak p = PeakDuringOpen(path);
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("  peak resident during the open, %-10s %7.1f MiB over before; the open holds %7.1f MiB\n", what,
                p.peak / kMiB, p.held / kMiB);
    Verdict((std::string("peak over held, ") + what).c_str(), (p.peak - p.held) / kMiB, 32, "MiB");
}

void BM_BareWrite(benchmark::State &state) {
    std::fflush(stdout);
    const SaveOutput &save = SaveOf(TracksOf(state));
    std::string dir;
    Measure(
        state, "BareWrite", 0,
        [&] {
            dir = FreshScratchPath("bare-write");
            BareWrite(dir, save);
        },
        [&] { RemoveTree(dir); }, [&] { BackFreshMemory(save.bytesWritten); });
    state.SetBytesProcessed(static_cast<std::int64_t>(save.bytesWritten) * state.iterations());
}

void BM_BareSave(benchmark::State &state) {
    std::fflush(stdout);
    const std::uint32_t tracks = TracksOf(state);
    const SaveOutput &save = SaveOf(tracks);
    OpenDatabase db(WorkloadFor(tracks).path);
    const SaveCalls calls = SaveCallsOf(*db.Get(), save);
    std::string dir;
    Measure(
        state, "BareSave", 0,
        [&] {
            dir = FreshScratchPath("bare-save");
            benchmark::DoNotOptimize(BareSave(dir, save, calls));
        },
        [&] { RemoveTree(dir); }, [&] { BackFreshMemory(save.bytesWritten); });
    state.SetBytesProcessed(static_cast<std::int64_t>(save.bytesWritten) * state.iterations());
}

void BM_Save(benchmark::State &state) {
    std::fflush(stdout);
    QuietGlobals();
    const std::uint32_t tracks = TracksOf(state);
    const double floor = BareSaveSeconds(tracks);
    const double bareWrite = BareWriteSeconds(tracks);
    const std::uint64_t bytes = SaveOf(tracks).bytesWritten;
    OpenDatabase db(WorkloadFor(tracks).path);
    bool failed = false;
    std::string dir;
    Measure(
        state, "Save", floor,
        [&] {
            // A fresh directory each time: SaveiTunesDB makes it.
            dir = FreshScratchPath("save");
            failed |= SaveiTunesDB(db.Get(), dir.c_str(), kPrefix) != 0;
        },
        [&] { RemoveTree(dir); }, [&] { BackFreshMemory(bytes); });
    if (failed) state.SkipWithError("SaveiTunesDB failed");
    state.counters["x_bare_write"] = g_figures["Save"][tracks].perTrackNs.back().second * tracks * 1e-9 / bareWrite;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// ExportiTunesDB's table of every track, kind, into a fresh directory
// (made by the export, as Save makes its own) with Save's prefix.
void MeasureTable(benchmark::State &state, const char *name, int kind, const char *file) {
    std::fflush(stdout);
    QuietGlobals();
    OpenDatabase db(WorkloadFor(TracksOf(state)).path);
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.kind = kind;
    bool failed = false;
    std::string dir;
    std::uint64_t bytes = 0;
    Measure(
        state, name, 0,
        [&] {
            dir = FreshScratchPath("table");
            failed |= ExportiTunesDB(db.Get(), (dir + "/" + file).c_str(), kPrefix, &options) != 0;
        },
        [&] {
            std::error_code ec;
            bytes = std::filesystem::file_size(dir + "/" + file, ec);
            RemoveTree(dir);
        });
    if (failed) state.SkipWithError("ExportiTunesDB failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_TableCsv(benchmark::State &state) { MeasureTable(state, "TableCsv", ITDB_EXPORT_CSV, "tracks.csv"); }

void BM_TableJsonLines(benchmark::State &state) {
    MeasureTable(state, "TableJsonLines", ITDB_EXPORT_JSON_LINES, "tracks.jsonl");
}

void BM_Dump(benchmark::State &state) {
    std::fflush(stdout);
    QuietGlobals();
    OpenDatabase db(WorkloadFor(TracksOf(state)).path);
    g_print_result = 3;
    bool failed = false;
    {
        StdoutRedirect toNull("/dev/null");
        Measure(state, "Dump", 0, [&] {
            failed |= DumpiTunesDB(db.Get(), nullptr) != 0;
            std::fflush(stdout);
        });
    }
    g_print_result = 0;
    if (failed) state.SkipWithError("DumpiTunesDB failed");
}

// At 1,000, 10,000 and 100,000 tracks; with upTo kMillion, at 1,000,000
// too; with upTo kSmallest, at 1,000 alone.
void Register(const char *name, void (*fn)(benchmark::State &), std::uint32_t upTo = kLargest) {
    auto *b = benchmark::RegisterBenchmark(name, fn);
    for (const std::uint32_t tracks : {kSmallest, std::uint32_t{10'000}, kLargest, kMillion})
        if (tracks <= upTo) b->Arg(tracks);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The median time per track of a benchmark at a size in this run; 0 when
// it did not run.
double MedianPerTrack(const char *name, std::uint32_t tracks) {
    auto byName = g_figures.find(name);
    if (byName == g_figures.end()) return 0;
    auto it = byName->second.find(tracks);
    return it == byName->second.end() ? 0 : Median(it->second.perTrackNs);
}

// A benchmark over its floor at a size: the ratio of their medians when the
// floor's benchmark ran too, else the median ratio to the floor measured
// once per size.
double RatioToFloor(const char *name, const char *floor, std::uint32_t tracks) {
    const double value = MedianPerTrack(name, tracks);
    const double base = MedianPerTrack(floor, tracks);
    if (value > 0 && base > 0) return value / base;
    auto byName = g_figures.find(name);
    if (byName == g_figures.end() || !byName->second.count(tracks)) return 0;
    return Median(byName->second[tracks].ratio);
}

// Time per track at size large over that at size small; 0 when either did
// not run.
double Growth(const char *name, std::uint32_t large = kLargest, std::uint32_t small = kSmallest) {
    const double l = MedianPerTrack(name, large);
    const double s = MedianPerTrack(name, small);
    return l > 0 && s > 0 ? l / s : 0;
}

// A target whose benchmarks ran, beside its figure.
void VerdictIfRan(const char *what, double value, double limit, const char *unit) {
    if (value > 0) Verdict(what, value, limit, unit);
}

// The targets, each beside its figure, from the medians of this run.
void PrintSummary() {
    const double open = MedianPerTrack("OpenClose", kLargest);
    const double save = MedianPerTrack("Save", kLargest);
    std::printf("\nTargets (medians of this run; a ratio is the median of the benchmark over that of its floor):\n");
    VerdictIfRan("Open+Close / floor, 1,000, fresh heap", RatioToFloor("OpenClose", "BareOpen", kSmallest), 1.3, "x");
    VerdictIfRan("Open+Close / floor, 1,000, reopening", RatioToFloor("OpenCloseReopen", "BareOpenReopen", kSmallest),
                 1.3, "x");
    VerdictIfRan("Open+Close / floor, 100,000", RatioToFloor("OpenClose", "BareOpen", kLargest), 1.3, "x");
    VerdictIfRan("Open+Close / floor, 1,000,000", RatioToFloor("OpenClose", "BareOpen", kMillion), 1.3, "x");
    VerdictIfRan("Open+Close per track, 1,000,000 / 100,000", Growth("OpenClose", kMillion, kLargest), 1.1, "x");
    VerdictIfRan("Save / floor, 1,000", RatioToFloor("Save", "BareSave", kSmallest), 1.7, "x");
    VerdictIfRan("Save / floor, 100,000", RatioToFloor("Save", "BareSave", kLargest), 1.5, "x");
    auto small = g_references.find(kSmallest);
    if (small != g_references.end() && small->second.haveHeld)
        Verdict("memory held per track, 1,000", small->second.held.residentPerTrack, 2560, "B");
    auto held = g_references.find(kLargest);
    if (held != g_references.end() && held->second.haveHeld) {
        Verdict("memory held per track, 100,000", held->second.held.residentPerTrack, 1280, "B");
        Verdict("memory held per playlist item, 100,000", held->second.held.residentPerItem, 256, "B");
    }
    if (open > 0) {
        const WorkloadFile &w = WorkloadFor(kLargest);
        PrintPeak("plain", w.path);
        PrintPeak("compressed", CompressedPathFor(kLargest));
    }
    // The table of every track is written faster than the playlists.
    for (const char *table : {"TableCsv", "TableJsonLines"})
        if (const double t = MedianPerTrack(table, kLargest); t > 0 && save > 0)
            Verdict((std::string(table) + " / Save, 100,000").c_str(), t / save, 1.0, "x");
    VerdictIfRan("Save per track, 100,000 / 1,000", Growth("Save"), 1.3, "x");

    std::printf("\nFor comparison:\n");
    if (const double c = RatioToFloor("OpenCloseCompressed", "BareOpen", kLargest); c > 0)
        std::printf("  %-44s %10.3fx\n", "Open+Close compressed / floor, 100,000", c);
    for (const char *name : {"OpenClose", "BarePass", "BareOpen", "Save", "BareSave"}) {
        if (const double g = Growth(name); g > 0)
            std::printf("  %-44s %10.3fx\n", (std::string(name) + " per track, 100,000 / 1,000").c_str(), g);
        if (const double g = Growth(name, kMillion, kLargest); g > 0)
            std::printf("  %-44s %10.3fx\n", (std::string(name) + " per track, 1,000,000 / 100,000").c_str(), g);
    }
    if (open > 0 && save > 0) {
        std::printf("%u tracks: open+close %.0f ns/track (%.2fx floor), save %.0f ns/track (%.2fx floor)",
                    static_cast<unsigned>(kLargest), open, RatioToFloor("OpenClose", "BareOpen", kLargest), save,
                    RatioToFloor("Save", "BareSave", kLargest));
        if (const double dump = MedianPerTrack("Dump", kLargest); dump > 0) std::printf(", dump %.0f ns/track", dump);
        if (held != g_references.end() && held->second.haveHeld)
            std::printf(", %.0f B/track, %.0f B/item held", held->second.held.residentPerTrack,
                        held->second.held.residentPerItem);
        std::printf("\n");
    }
}

}  // namespace
}  // namespace itdb::bench

int main(int argc, char **argv) {
    using namespace itdb::bench;
    Register("BarePass", BM_BarePass, kMillion);
    Register("BareOpen", BM_BareOpen, kMillion);
    Register("OpenClose", BM_OpenClose, kMillion);
    Register("BareOpenReopen", BM_BareOpenReopen, kSmallest);
    Register("OpenCloseReopen", BM_OpenCloseReopen, kSmallest);
    Register("OpenCloseCompressed", BM_OpenCloseCompressed);
    Register("BareWrite", BM_BareWrite);
    Register("BareSave", BM_BareSave);
    Register("Save", BM_Save);
    Register("TableCsv", BM_TableCsv);
    Register("TableJsonLines", BM_TableJsonLines);
    Register("Dump", BM_Dump);
    RegisterConverterBenchmarks();
    RegisterCopyNamesBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
        PrintSummary();
        PrintConverterSummary();
        PrintCopyNamesSummary();
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "itdb_bench: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
