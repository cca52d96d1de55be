#include "copy_music.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "copy_files.h"
#include "copy_manifest.h"
#include "copy_progress.h"
#include "covers.h"
#include "media_kind.h"
#include "music_file.h"
#include "options.h"
#include "terminal_text.h"

namespace itdb2m3u {
namespace {

// The two indexes differ as soon as the track list holds something that is not music: with a video
// first and a song second, the song has track 1 and name 0.
struct Job {
    std::size_t track;  // in the track list
    std::size_t name;   // in the names
    std::string source;
    std::uint64_t size;
};

// "12 files" when every copy is music (or none was made), else each kind
// with its count: "1166 music files and 6 videos".
std::string CopiedByKind(std::uint64_t copied, const unsigned long long (&ofKind)[kMediaKinds]) {
    if (copied == ofKind[static_cast<int>(MediaKind::kMusic)])
        return std::to_string(copied) + (copied == 1 ? " file" : " files");
    std::vector<std::string> parts;
    for (int k = 0; k < kMediaKinds; ++k)
        if (ofKind[k])
            parts.push_back(std::to_string(ofKind[k]) + " " + KindWords(static_cast<MediaKind>(k), ofKind[k]));
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace

CopyOutcome CopyMusic(const ItdbDatabase &db, const CopyRequest &request) {
    CopyOutcome outcome;
    std::vector<const ItdbTrack *> music;
    std::vector<std::size_t> musicIndex;  // each music track's place in the track list
    std::size_t count = 0;
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext, ++count) {
        const char *path = track->strings.szPath;
        if (path && *path && (!request.musicOnly || itdb_host::IsMusicFile(path))) {
            music.push_back(track);
            musicIndex.push_back(count);
        }
    }
    outcome.paths.assign(count, std::string());
    Layout layout = request.layout;
    layout.SetByKind(!request.musicOnly);

    CopyFolder folder(request.folder);
    if (!folder.IsOpen()) {
        std::fprintf(stderr, "%s: cannot copy into '%s': %s\n", kProgram, ForTerminal(request.folder).c_str(),
                     std::strerror(folder.Error()));
        return outcome;
    }
    const std::string shown = ForTerminal(request.folder);  // as the user named it

    // What the folder's list says of earlier runs: a track keeps its name,
    // and its copy is trusted only when the list, the size and the time
    // agree. A track's id is its dbid; one that is 0 or that two tracks
    // share is none, and such a track's copy is trusted by size and time.
    const std::string layoutKey = layout.Key();
    CopyManifest earlier;
    earlier.Read(folder.Fd(), layoutKey);
    std::unordered_map<std::uint64_t, unsigned> idCount;
    for (const ItdbTrack *track : music) ++idCount[track->header.dbid];
    auto idOf = [&idCount](const ItdbTrack &track) -> std::uint64_t {
        return track.header.dbid != 0 && idCount[track.header.dbid] == 1 ? track.header.dbid : 0;
    };
    std::vector<std::string> kept(music.size());
    for (std::size_t k = 0; k < music.size(); ++k)
        if (const std::uint64_t id = idOf(*music[k]))
            if (const CopyRecord *record = earlier.Find(id)) kept[k] = record->name;
    const std::vector<std::string> names = CopyNames(music, layout, kept);
    CopyManifest now;  // the copies there, as far as this run has got

    // What is there already, and what the work is.
    std::uint64_t notOnPlayer = 0, already = 0, failed = 0, copied = 0, copiedBytes = 0, untagged = 0;
    unsigned long long copiedOfKind[kMediaKinds] = {};
    std::vector<Job> jobs;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < music.size(); ++k) {
        const std::string *found = request.trackFiles ? &(*request.trackFiles)[musicIndex[k]] : nullptr;
        std::string source = found && !found->empty() ? *found : request.player + music[k]->strings.szPath;
        const Source s = LookAtSource(source.c_str());
        if (s.kind == SourceKind::kUnreadable) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, ForTerminal(source).c_str(),
                         SourceProblem(s).c_str());
            ++failed;
            continue;
        }
        if (s.kind != SourceKind::kRegular) {
            std::fprintf(stderr, "%s: not on the player: %s (%s)\n", kProgram, ForTerminal(source).c_str(),
                         SourceProblem(s).c_str());
            ++notOnPlayer;
            continue;
        }
        const std::uint64_t id = idOf(*music[k]);
        const CopyRecord *record = id ? earlier.Find(id) : nullptr;
        const bool trusted =
            id ? record && record->name == names[k] && record->size == static_cast<std::uint64_t>(s.st.st_size) &&
                     record->mtime == static_cast<std::int64_t>(s.st.st_mtim.tv_sec) && folder.HasCopy(names[k], s.st)
               : folder.HasCopy(names[k], s.st);
        // A tagged copy is made anew: its tags may be behind the plays.
        if (trusted && !request.tagCopies) {
            outcome.paths[musicIndex[k]] = folder.Resolved() + "/" + names[k];
            if (id) now.Set(id, *record);
            ++already;
            continue;
        }
        const auto size = static_cast<std::uint64_t>(s.st.st_size);
        jobs.push_back({musicIndex[k], k, std::move(source), size});
        total += size;
    }

    if (request.filesTotal) *request.filesTotal = jobs.size();
    CopyProgress progress(CopyProgress::StyleFor(stderr, request.level), stderr, jobs.size(), total);
    // The list is written whole at the end, and every ten seconds of
    // copying, so that a run cut short loses little of what it did.
    bool listFailed = false;
    auto writeList = [&] {
        if (now.Write(folder.Fd(), layoutKey) || listFailed) return;
        listFailed = true;
        progress.Clear();
        std::fprintf(stderr, "%s: cannot write the list of the copies to %s/%s: %s\n", kProgram, shown.c_str(),
                     CopyManifest::kFileName, std::strerror(errno));
    };
    auto lastWritten = std::chrono::steady_clock::now();
    int stopped = 0;  // the cause, when the copy stopped
    for (const Job &job : jobs) {
        progress.StartFile(job.size);
        const ItdbTrackHeader &h = music[job.name]->header;
        const itdb::PlayTags tags{h.rating, h.play_count};
        const CopyResult result = CopyFile(
            job.source.c_str(), folder, names[job.name], [&](std::uint64_t n) { progress.Advance(n); },
            request.tagCopies ? &tags : nullptr, [&](std::uint64_t size) { progress.Resize(size); });
        progress.FileDone(result.kind == CopyResult::Kind::kCopied);
        switch (result.kind) {
            case CopyResult::Kind::kCopied:
                if (const std::uint64_t id = idOf(*music[job.name]))
                    now.Set(id, {names[job.name], result.bytes, result.mtime});
                if (std::chrono::steady_clock::now() - lastWritten > std::chrono::seconds(10)) {
                    writeList();
                    lastWritten = std::chrono::steady_clock::now();
                }
                ++copied;
                // With --music-only every copy counts as music, as before.
                ++copiedOfKind[static_cast<int>(request.musicOnly ? MediaKind::kMusic : KindOf(*music[job.name]))];
                if (request.filesCopied) *request.filesCopied = static_cast<unsigned long>(copied);
                copiedBytes += result.bytes;
                outcome.paths[job.track] = folder.Resolved() + "/" + names[job.name];
                if (!result.tagProblem.empty()) {
                    progress.Clear();
                    ++untagged;
                    std::fprintf(stderr, "%s: cannot tag the copy %s/%s: %s\n", kProgram, shown.c_str(),
                                 ForTerminal(names[job.name]).c_str(), result.tagProblem.c_str());
                }
                break;
            case CopyResult::Kind::kNotOnPlayer:
                progress.Clear();
                std::fprintf(stderr, "%s: not on the player: %s (%s)\n", kProgram, ForTerminal(job.source).c_str(),
                             result.cause.c_str());
                ++notOnPlayer;
                break;
            case CopyResult::Kind::kFailed:
                progress.Clear();
                ++failed;
                // What failed is named: the player's file, as when it is
                // first looked at, or the copy.
                if (result.sourceFailed)
                    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, ForTerminal(job.source).c_str(),
                                 result.cause.c_str());
                else
                    std::fprintf(stderr, "%s: cannot copy %s to %s/%s: %s\n", kProgram, ForTerminal(job.source).c_str(),
                                 shown.c_str(), ForTerminal(names[job.name]).c_str(), result.cause.c_str());
                if (result.stop) stopped = result.error;
                break;
        }
        if (stopped) break;
    }
    progress.Finish();
    writeList();
    // Every file of the work not copied: the one that stopped it, those
    // that failed before and those left.
    if (stopped)
        std::fprintf(stderr, "%s: the copy stopped (%s): %llu of %zu files not copied\n", kProgram,
                     std::strerror(stopped), static_cast<unsigned long long>(jobs.size() - copied), jobs.size());
    if (request.level >= 1) {
        std::fprintf(stderr, "%s: copied %s (%.1f MB), %llu already there, %llu not on the player", kProgram,
                     CopiedByKind(copied, copiedOfKind).c_str(), static_cast<double>(copiedBytes) / 1e6,
                     static_cast<unsigned long long>(already), static_cast<unsigned long long>(notOnPlayer));
        if (failed) std::fprintf(stderr, ", %llu failed", static_cast<unsigned long long>(failed));
        std::fputc('\n', stderr);
    }
    bool coversFailed = false;
    if (request.covers && !stopped) {
        const CoversOutcome covers = WriteCovers(outcome.paths);
        coversFailed = covers.failed > 0;
        if (request.level >= 1)
            std::fprintf(stderr, "%s: wrote %lu cover%s\n", kProgram, covers.written, covers.written == 1 ? "" : "s");
    }
    outcome.complete = !stopped && failed == 0 && notOnPlayer == 0 && !coversFailed && !listFailed && untagged == 0;
    return outcome;
}

}  // namespace itdb2m3u
