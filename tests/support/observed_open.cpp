/*
 * Opens a database in different ways and reduces each open to an Outcome that can be compared
 * field by field. InMemory and FromFile differ only in the function they hand to Observe, which
 * runs it, lists and perhaps exports the result, copies the records and closes the handle.
 * Messages lose their source line and records become hex text, so equal reads give equal strings.
 * Observe captures standard output and the log, so opens have to run one after another. Fixtures
 * supplies the databases to feed to both.
 */
#include "support/observed_open.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "host/host_services.h"
#include "support/chunk_builder.h"
#include "support/guarded_bytes.h"
#include "support/memory_walk.h"
#include "support/read_knobs.h"

namespace itdb::test {

namespace fs = std::filesystem;

// Two lower-case digits a byte: 0A FF gives "0aff".
std::string HexOf(const void *p, std::size_t n) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char *>(p)[i]);
        out += buf;
    }
    return out;
}

// "itunesdb(120): text" becomes "itunesdb(N): text", so moving code in the library does not make
// two logs differ. Only a prefix at the very start is changed.
std::string WithoutLine(const std::string &message) {
    return std::regex_replace(message, std::regex("^itunesdb\\(\\d+\\)"), "itunesdb(N)");
}

std::vector<std::uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

void Write(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The track count is not compared, since each track already has its own line in records; it serves
// the printed form.
bool operator==(const Outcome &a, const Outcome &b) {
    return a.result == b.result && a.log == b.log && a.trace == b.trace && a.records == b.records &&
           a.listing == b.listing && a.exported == b.exported;
}

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
    out << "result " << o.result << ", " << o.tracks << " tracks, log:";
    for (const std::string &m : o.log) out << " [" << m << "]";
    return out << ", trace of " << o.trace.size() << " bytes";
}

// Covers the headers alone, in list order, with a playlist's items right after it. Texts are not
// here: they are compared through the listing.
std::string RecordBytes(const ItdbDatabase &db) {
    std::string out = HexOf(&db.header, sizeof db.header) + "\n";
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) out += "T " + HexOf(&t->header, sizeof t->header) + "\n";
    for (const ItdbPlaylist *p = db.pFirstPlaylist; p; p = p->pNext) {
        out += "P " + HexOf(&p->header, sizeof p->header) + "\n";
        for (const ItdbPlaylistItem *i = p->pFirstItem; i; i = i->pNext)
            out += "I " + HexOf(&i->header, sizeof i->header) + "\n";
    }
    return out;
}

Outcome Observe(const std::function<int(ItdbDatabase &)> &open, bool withExport) {
    Outcome o;
    ItdbDatabase db{};
    {
        const Globals globals(1, 3);
        LogCapture log;
        testing::internal::CaptureStdout();
        o.result = open(db);
        std::fflush(stdout);
        o.trace = testing::internal::GetCapturedStdout();
        for (const std::string &m : log.Messages()) o.log.push_back(WithoutLine(m));
    }
    {
        const Globals globals(0, 3);
        testing::internal::CaptureStdout();
        // Runs whatever open returned, so what a failed open leaves in the handle is compared too.
        DumpiTunesDB(&db, nullptr);
        std::fflush(stdout);
        o.listing = testing::internal::GetCapturedStdout();
        if (withExport) {
            // One directory for every export, as the progress lines name it.
            static const TempDir out;
            const fs::path where = out.Path() / "out";
            // Clears the previous export, or its files would show up in this one's tree.
            fs::remove_all(where);
            testing::internal::CaptureStdout();
            SaveiTunesDB(&db, where.c_str(), "/mnt");
            std::fflush(stdout);
            // The export's progress lines are compared as part of the listing.
            o.listing += testing::internal::GetCapturedStdout();
            o.exported = TreeUnder(out.Path());
        }
    }
    // The records must be copied before the close, which frees them.
    o.records = RecordBytes(db);
    o.tracks = ListOf(db.pFirstTrack).size();
    // A close has to succeed even after a failed open. A failure is recorded in the running test,
    // and the outcome is still returned.
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    return o;
}

Outcome InMemory(const std::vector<std::uint8_t> &bytes) {
    const GuardedBytes guarded(bytes);
    return Observe([&](ItdbDatabase &db) {
        if (phItemSet) KORUSzHashFree(phItemSet);
        phItemSet = KORUSzHashAlloc(1024);
        return WalkImage(&db, guarded.Data(), static_cast<std::uint32_t>(guarded.Size()));
    });
}

Outcome FromFile(const std::string &path, const ReadKnobs &knobs, bool withExport) {
    // Has to stay alive while the open runs, which it does: Observe finishes before this scope
    // ends.
    const TunedReads tuned(knobs);
    return Observe([&](ItdbDatabase &db) { return OpeniTunesDB(path.c_str(), &db); }, withExport);
}

ReadKnobs WithFill(std::size_t fill) {
    ReadKnobs knobs;
    knobs.fill = fill;
    return knobs;
}

std::vector<Database> Fixtures() {
    std::vector<Database> dbs;
    const std::string longText(1500, 'x');
    // The second track has texts of 1500 and 600 characters, the second playlist runs against the
    // track order, and the third has no name.
    const ChunkBuilder many = BuildDatabase(
        {
            {1, {{1, "One"}, {2, ":Music:one.mp3"}, {4, "Artist"}}, 1000, 128, 44100},
            {2, {{1, longText}, {2, ":Music:two.mp3"}, {8, std::string(600, 'c')}}, 2000, 256, 48000},
            {3, {{1, "Three"}, {2, ":Music:three.m4a"}}, 3000, 320, 44100},
        },
        {{"Library", {1, 2, 3}, true}, {"Mix", {3, 1}, false}, {std::nullopt, {2}, false}});
    dbs.push_back({"built", many.Bytes()});

    ChunkBuilder odd;
    odd.Database(0x13, 0xF4);
    odd.ListSet(1);
    odd.TrackList(1);
    odd.Track(9, 1, 20);  // a header shorter than the record's
    odd.String(1, "Short");
    odd.Chunk("mhzz", 16, 5, 6);
    odd.Playlist(1, 1, false, 20);
    odd.StringBytes(1, std::vector<std::uint8_t>{'a', 0, 'b'}, 0, 43);  // an odd text length
    odd.PlaylistItem(9, 1, 20);
    odd.String(100, "item's");
    odd.Chunk("mhyp", 0x6C, 0, 0);
    // The last chunk is 0x6C bytes long, so Size() - 0x6C is its start and 4 more skips its code.
    // This works only while that chunk is the last.
    odd.Put32(odd.Size() - 0x6C + 4, 0x7FFFFFFF);  // runs past the end
    dbs.push_back({"malformed at its end", odd.Bytes()});

    dbs.push_back({"sample", Bytes(ReadFile(ITDB_SAMPLE_DATABASE))});
    for (const char *real : {"small-2tracks.itdb", "desktop-1172tracks.itdb"}) {
        const std::string path = RealDatabase(real);
        // A real database that is not there is left out, so the number of fixtures can vary.
        if (!path.empty()) dbs.push_back({real, Bytes(ReadFile(path))});
    }
    return dbs;
}

}  // namespace itdb::test
