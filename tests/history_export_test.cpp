// ExportiTunesDB on a database opened with its player's Play Counts: the
// plays since the sync kept for each track and reported, every column of
// the CSV and JSON Lines tables, the scrobbler log, read back by strict
// readers; the options it refuses before writing, and the writes that fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/strict_readers.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// Opens built databases with and without Play Counts, exports them through ExportiTunesDB and
// compares what the readers parse with values written out by hand. Library builds four tracks and
// their Play Counts, OpenLibrary opens them, and its Export writes one file and returns the text.
// kColumns and kRows are the expectation shared by the CSV and JSON Lines tests, so a change to
// Library has to be carried into them and into the plays expected of the log. Refused options run
// through one parameterised test, whose cases each alter a valid set.
constexpr std::uint32_t k1970 = 2'082'844'800u;
// The database counts seconds from 1904, so k1970 shifts a Unix time into its scale. The sum here,
// 3,782,844,800, fits an unsigned 32-bit field but would overflow a signed one.
constexpr std::uint32_t kLastPlayed = k1970 + 1'700'000'000u;   // 2023-11-14T22:13:20
constexpr std::uint32_t kLastSkipped = k1970 + 1'600'000'000u;  // 2020-09-13T12:26:40
constexpr std::uint32_t kAdded = k1970 + 1'500'000'000u;        // 2017-07-14T02:40:00

// The columns as a reader expects them, in their order.
const std::vector<std::string> kColumns = {"id",           "path",
                                           "title",        "artist",
                                           "album",        "album_artist",
                                           "genre",        "composer",
                                           "track_number", "disc_number",
                                           "year",         "length_ms",
                                           "bitrate",      "sample_rate",
                                           "size",         "compilation",
                                           "rating",       "stars",
                                           "play_count",   "plays_since_sync",
                                           "skip_count",   "skips_since_sync",
                                           "last_played",  "last_skipped",
                                           "date_added",   "bookmark_ms"};
// The columns that hold texts or times; the others are numbers.
bool IsText(std::size_t column) { return (column >= 1 && column <= 7) || (column >= 22 && column <= 24); }

// Overwrites one header field of a track already in the builder, where track is the position that
// Track returned and the fields start 16 bytes after it. The width of Field picks the call, and
// whatever is not one byte goes to Put32, so use it for fields of one or four bytes. Nothing is
// appended, so it may run after the track's strings.
template <typename Field>
void PutField(ChunkBuilder &b, std::size_t track, std::size_t offset, Field value) {
    const std::size_t at = track + 16 + offset;
    if constexpr (sizeof(Field) == 1)
        b.Put8(at, value);
    else
        b.Put32(at, value);
}
// A macro because offsetof and decltype need the member's name. The cast gives the value the
// member's own width: a plain 60 is a four-byte int, and for a one-byte member it would go to
// Put32 and run over the bytes beside it.
#define PUT_TRACK_FIELD(b, at, field, value) \
    PutField(b, at, offsetof(ItdbTrackHeader, field), static_cast<decltype(ItdbTrackHeader::field)>(value))

// Four tracks: one with every column set, one with quotes, tabs and a line
// break in its texts and a short length, a voice memo (no music file) and
// one without any text; the Play Counts add plays, skips, a rating and
// times to the first three.
struct Library {
    // Built from the database's bytes before the constructor's body runs, so the Play Counts have
    // a directory to go to.
    PlayerDirectory dir{Build()};

    Library() {
        // Entries match tracks by position, not by id: the first belongs to track 11. Its plays
        // and skips are added to the database's counts (5 + 2 = 7 and 1 + 3 = 4), while its rating
        // of 80 replaces 60 and gives the 4 stars in kRows. The empty last entry leaves track 14
        // with zeros.
        dir.Write("Play Counts", PlayCountsFile({{2, kLastPlayed, 1234, 80, 0, 3, kLastSkipped},
                                                 {3, kLastPlayed - 100, 0, 0, 0, 0, 0},
                                                 {1, kLastPlayed, 0, 0, 0, 0, 0},
                                                 {}}));
    }

    // Chunks are appended in file order, so each String belongs to the Track before it. The counts
    // are given up front and must agree with what follows: four tracks, and for each the number of
    // its strings. Static, so tests can build the same database without its Play Counts.
    static ChunkBuilder Build() {
        ChunkBuilder b;
        b.Database();
        b.ListSet(1);
        b.TrackList(4);
        // Seven strings follow, which is the second argument. As kRows shows, the string types
        // come out as 1 title, 2 path, 3 album, 4 artist, 5 genre, 12 composer and 22 album
        // artist.
        std::size_t at = b.Track(11, 7, 0x270, 215'400, 192, 44'100);
        b.String(1, std::string_view("Night Drive"));
        b.String(2, std::string_view(":Music:F01:A.mp3"));
        b.String(3, std::string_view("Samples"));
        b.String(4, std::string_view("The Examples"));
        b.String(5, std::string_view("Jazz"));
        b.String(12, std::string_view("Doe, J."));
        b.String(22, std::string_view("Various \"Artists\""));
        PUT_TRACK_FIELD(b, at, track_number, 3);
        PUT_TRACK_FIELD(b, at, disc_number, 1);
        PUT_TRACK_FIELD(b, at, year, 1999);
        PUT_TRACK_FIELD(b, at, size, 5'000'000);
        PUT_TRACK_FIELD(b, at, compilation_flag, 1);
        PUT_TRACK_FIELD(b, at, rating, 60);
        PUT_TRACK_FIELD(b, at, play_count, 5);
        PUT_TRACK_FIELD(b, at, skip_count, 1);
        // Fifty seconds before the time in the Play Counts. The row expects the later one, so an
        // export that kept the database's time would be noticed.
        PUT_TRACK_FIELD(b, at, last_skipped, kLastSkipped - 50);
        PUT_TRACK_FIELD(b, at, date_added, kAdded);
        // Its 20 seconds lie below the 30-second spacing that the log test expects. The quotes,
        // the line break and the tab test the escaping in both tables and their replacement by
        // spaces in the log.
        b.Track(12, 3, 0x270, 20'000, 128, 48'000);
        b.String(1, std::string_view("Say \"Hi\"\nAgain"));
        b.String(2, std::string_view(":Music:F02:B.m4a"));
        b.String(4, std::string_view("Tab\tBand"));
        // It has a title, an artist and one play, so when the log leaves it out the reason can be
        // only the kind of file, counted in not_music.
        b.Track(13, 3, 0x270, 60'000, 64, 22'050);
        b.String(1, std::string_view("Memo"));
        b.String(2, std::string_view(":Voice:memo.txt"));
        b.String(4, std::string_view("Me"));
        // No strings at all: its texts must come out empty in CSV and null in JSON, and its path
        // must stay empty and not turn into the bare prefix.
        b.Track(14);
        b.ListSet(2);
        b.PlaylistList(0);
        return b;
    }
};

// Each track's row as a CSV reader gives it, the prefix being /mnt/p.
// clang-format off
const std::vector<std::vector<std::string>> kRows = {
    {"11", "/mnt/p/Music/F01/A.mp3", "Night Drive", "The Examples", "Samples", "Various \"Artists\"", "Jazz", "Doe, J.",
     "3", "1", "1999", "215400", "192", "44100", "5000000", "1", "80", "4",
     "7", "2", "4", "3", "2023-11-14T22:13:20", "2020-09-13T12:26:40", "2017-07-14T02:40:00", "1234"},
    {"12", "/mnt/p/Music/F02/B.m4a", "Say \"Hi\"\nAgain", "Tab\tBand", "", "", "", "",
     "0", "0", "0", "20000", "128", "48000", "0", "0", "0", "0",
     "3", "3", "0", "0", "2023-11-14T22:11:40", "", "", "0"},
    {"13", "/mnt/p/Voice/memo.txt", "Memo", "Me", "", "", "", "",
     "0", "0", "0", "60000", "64", "22050", "0", "0", "0", "0",
     "1", "1", "0", "0", "2023-11-14T22:13:20", "", "", "0"},
    {"14", "", "", "", "", "", "", "",
     "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
     "0", "0", "0", "0", "", "", "", "0"},
};
// clang-format on

// The library opened with its player's files, closed at the end.
class OpenLibrary {
public:
    // The members are ready before this body runs, so the database and its Play Counts are on disk
    // when the open looks for them. A test checks result before it exports.
    OpenLibrary() {
        ItdbOpenOptions options = OptionsReportingTo(report);
        result = OpeniTunesDBEx(library.dir.Database().c_str(), &db, &options);
    }
    ~OpenLibrary() { CloseiTunesDB(&db); }

    // Exports kind into file (relative to a fresh directory) and reads it.
    std::string Export(int kind, const std::string &file, const char *prefix = "/mnt/p",
                       int paths = ITDB_PATHS_PREFIX) {
        // Zeroed first and then given its size, since the library refuses a size it does not know.
        ItdbExportOptions options{};
        options.size = sizeof options;
        options.kind = kind;
        options.paths = paths;
        options.report = &exported;
        // Cleared for each export, so figures from an earlier one cannot remain. The size is set
        // again after clearing, because a report of size 0 is refused.
        exported = {};
        exported.size = sizeof exported;
        const std::string path = out.File(file);
        // EXPECT and not ASSERT, because ASSERT would need a function that returns void. After a
        // failure the text is still read and returned, and the reader's checks come on top.
        EXPECT_EQ(ExportiTunesDB(&db, path.c_str(), prefix, &options), 0);
        return ReadFile(path);
    }

    Library library;
    ItdbDatabase db{};
    ItdbOpenReport report{};
    ItdbExportReport exported{};
    int result = -1;
    // A directory apart from the player's own, so exports do not land among the files that were
    // opened.
    TempDir out;
};

TEST(HistoryExport, TheOpenReportsThePlaysAndSkipsSinceTheSync) {
    {
        OpenLibrary open;
        ASSERT_EQ(open.result, 0);
        ASSERT_EQ(open.report.play_counts, 4u);
        ASSERT_NE(open.report.since_sync, nullptr);
        // Plays and skips by track position, straight from the Play Counts and without the
        // database's own counts: the first track gives 2 here, though its merged count is 7.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{2, 3}, {3, 0}, {1, 0}, {0, 0}};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(open.report.since_sync[i].plays, expected[i].first) << i;
            EXPECT_EQ(open.report.since_sync[i].skips, expected[i].second) << i;
        }
    }
    // Without the player's files, or without a Play Counts file, none.
    for (bool databaseOnly : {true, false}) {
        SCOPED_TRACE(databaseOnly ? "database only" : "no Play Counts");
        const PlayerDirectory bare(Library::Build());
        ItdbOpenReport report{};
        ItdbOpenOptions options = OptionsReportingTo(report);
        options.database_only = databaseOnly ? 1 : 0;
        ItdbDatabase db{};
        ASSERT_EQ(OpeniTunesDBEx(bare.Database().c_str(), &db, &options), 0);
        EXPECT_EQ(report.since_sync, nullptr);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
}

TEST(HistoryExport, EveryColumnOfTheCsvTable) {
    OpenLibrary open;
    ASSERT_EQ(open.result, 0);
    const std::string text = open.Export(ITDB_EXPORT_CSV, "tracks.csv");
    const CsvResult csv = ReadCsv(text);
    ASSERT_EQ(csv.error, "") << text;
    // The heading is a record too, so four tracks make five records, while the report's rows
    // counts the four tracks alone.
    ASSERT_EQ(csv.records.size(), 1 + kRows.size());
    EXPECT_EQ(csv.records[0], kColumns);
    // The counts are the merged ones. The second track's last play is 100 seconds before
    // kLastPlayed, hence 22:11:40 against 22:13:20.
    for (std::size_t i = 0; i < kRows.size(); ++i) EXPECT_EQ(csv.records[1 + i], kRows[i]) << "row " << i;
    EXPECT_EQ(open.exported.rows, 4u);
    EXPECT_EQ(open.exported.tracks, 4u);
}

TEST(HistoryExport, EveryKeyOfTheJsonLinesTable) {
    OpenLibrary open;
    ASSERT_EQ(open.result, 0);
    const std::string text = open.Export(ITDB_EXPORT_JSON_LINES, "tracks.jsonl");
    const JsonLinesResult lines = ReadJsonLines(text);
    ASSERT_EQ(lines.error, "") << text;
    ASSERT_EQ(lines.values.size(), kRows.size());
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const JsonObject &row = lines.values[i].Object();
        ASSERT_EQ(row.size(), kColumns.size());
        // The object is read by position, so the keys must come in the order of the columns as
        // well as being present. Numbers are compared as the text they were written in, so 5000000
        // in another notation would fail. An empty expected text stands for null here, a
        // difference CSV cannot show.
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            SCOPED_TRACE(kColumns[c]);
            EXPECT_EQ(row[c].first, kColumns[c]);
            const std::string &expected = kRows[i][c];
            if (!IsText(c))
                EXPECT_EQ(row[c].second.Number(), expected);
            else if (expected.empty())
                EXPECT_TRUE(row[c].second.IsNull());
            else
                EXPECT_EQ(row[c].second.String(), expected);
        }
    }
}

// The plays since the sync, oldest first: the first track's two spaced by
// its 215 s, the second's three by 30 s (it is 20 s long); the voice memo's
// play is left out.
TEST(HistoryExport, TheScrobblerLogOfThePlaysSinceTheSync) {
    OpenLibrary open;
    ASSERT_EQ(open.result, 0);
    const std::string text = open.Export(ITDB_EXPORT_SCROBBLER_LOG, ".scrobbler.log");
    const ScrobblerLogResult log = ReadScrobblerLog(text);
    ASSERT_EQ(log.error, "") << text;
    EXPECT_EQ(log.client, std::string("libitunesdb ") + ITDB_LIBRARY_VERSION);
    // Each track's last play is its time in the Play Counts, and the others are counted back from
    // there. Track 11 ends at 1700000000, and 215 seconds earlier is 1699999785. Track 12 ends at
    // 1699999900, with 1699999870 and 1699999840 before it. The two are then merged by time. A
    // track number of 0 becomes an empty field.
    const std::vector<std::vector<std::string>> expected = {
        {"The Examples", "Samples", "Night Drive", "3", "215", "L", "1699999785", ""},
        {"Tab Band", "", "Say \"Hi\" Again", "", "20", "L", "1699999840", ""},
        {"Tab Band", "", "Say \"Hi\" Again", "", "20", "L", "1699999870", ""},
        {"Tab Band", "", "Say \"Hi\" Again", "", "20", "L", "1699999900", ""},
        {"The Examples", "Samples", "Night Drive", "3", "215", "L", "1700000000", ""},
    };
    EXPECT_EQ(log.plays, expected);
    // Five plays from two tracks. The memo's single play is in not_music, and the track without
    // texts has no plays, so it adds nothing to no_title or no_artist.
    EXPECT_EQ(open.exported.rows, 5u);
    EXPECT_EQ(open.exported.tracks, 2u);
    EXPECT_EQ(open.exported.not_music, 1u);
    EXPECT_EQ(open.exported.no_time + open.exported.no_title + open.exported.no_artist, 0u);
}

// Damaged Play Counts invent no plays: a count of 16,777,216 gives only
// the plays that fit after the track was added, the rest counted; plays
// without a time of their own are not dated from the database's older
// last-played time; the merged counts hold at 2^32 - 1, and the table
// writes them and the counts since the sync as they are.
TEST(HistoryExport, DamagedPlayCountsInventNoPlays) {
    // Two tracks, each with one damaged count: the first has a last-played time close to its date
    // added, the second has no time in the Play Counts.
    ChunkBuilder b;
    b.Database();
    b.ListSet(1);
    b.TrackList(2);
    std::size_t at = b.Track(1, 3, 0x270, 215'400);
    b.String(1, std::string_view("Added"));
    b.String(2, std::string_view(":Music:F01:A.mp3"));
    b.String(4, std::string_view("Band"));
    PUT_TRACK_FIELD(b, at, play_count, 5);
    PUT_TRACK_FIELD(b, at, date_added, kAdded);
    at = b.Track(2, 3, 0x270, 60'000);
    b.String(1, std::string_view("Timeless"));
    b.String(2, std::string_view(":Music:F01:B.mp3"));
    b.String(4, std::string_view("Band"));
    PUT_TRACK_FIELD(b, at, play_count, 5);
    // An older time from the database. Dating the new plays from it would give the log plays that
    // no one can place, so the test expects none of them.
    PUT_TRACK_FIELD(b, at, last_played_time, kLastPlayed - 1000);
    b.ListSet(2);
    b.PlaylistList(0);
    PlayerDirectory dir(b);
    // The first track's last play is 430 seconds after it was added, room for two steps of 215
    // seconds. The second has the greatest 32-bit count and a time of 0.
    dir.Write("Play Counts", PlayCountsFile({{16'777'216, kAdded + 2 * 215}, {0xFFFF'FFFFu, 0}}));

    ItdbOpenReport report{};
    ItdbOpenOptions openOptions = OptionsReportingTo(report);
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &openOptions), 0);
    TempDir out;
    ItdbExportReport exported{};
    exported.size = sizeof exported;
    ItdbExportOptions options{};
    options.size = sizeof options;
    // The kind stays 0 from the initialisation, which selects the scrobbler log.
    options.report = &exported;
    ASSERT_EQ(ExportiTunesDB(&db, out.File("log").c_str(), nullptr, &options), 0);
    const ScrobblerLogResult log = ReadScrobblerLog(ReadFile(out.File("log")));
    ASSERT_EQ(log.error, "");
    // Going back from 1500000430 by 215 gives 1500000215 and 1500000000. The last equals the date
    // added and still counts; one step further would fall before it.
    const std::vector<std::vector<std::string>> expected = {
        {"Band", "", "Added", "", "215", "L", "1500000000", ""},
        {"Band", "", "Added", "", "215", "L", "1500000215", ""},
        {"Band", "", "Added", "", "215", "L", "1500000430", ""},
    };
    EXPECT_EQ(log.plays, expected);
    EXPECT_EQ(exported.rows, 3u);
    EXPECT_EQ(exported.tracks, 1u);
    // The 16,777,216 plays claimed less the 3 written.
    EXPECT_EQ(exported.implausible, 16'777'213u);
    // The second track's whole count, reported here and not turned into rows.
    EXPECT_EQ(exported.no_time, 0xFFFF'FFFFu);

    options.kind = ITDB_EXPORT_CSV;
    ASSERT_EQ(ExportiTunesDB(&db, out.File("t.csv").c_str(), nullptr, &options), 0);
    const CsvResult csv = ReadCsv(ReadFile(out.File("t.csv")));
    ASSERT_EQ(csv.error, "");
    ASSERT_EQ(csv.records.size(), 3u);
    // Columns 18 and 19 are play_count and plays_since_sync: 16,777,216 + 5 = 16,777,221.
    EXPECT_EQ(csv.records[1][18], "16777221");
    EXPECT_EQ(csv.records[1][19], "16777216");
    // Adding 5 to 4,294,967,295 would wrap round to 4 in 32 bits, so the sum is held at the
    // maximum.
    EXPECT_EQ(csv.records[2][18], "4294967295");
    EXPECT_EQ(csv.records[2][19], "4294967295");
    EXPECT_EQ(csv.records[2][22], "2023-11-14T21:56:40");  // the database's own, kept in the table
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

// Without the player's files there are no plays since a sync: the three
// header lines alone, and every count since the sync 0.
TEST(HistoryExport, WithoutPlayCountsTheLogIsItsHeading) {
    const PlayerDirectory bare(Library::Build());
    OpenedDatabase db(bare.Database());
    ASSERT_EQ(db.Result(), 0);
    TempDir out;
    ItdbExportOptions options{};
    options.size = sizeof options;
    // Without options the export takes its defaults, which is the scrobbler log again.
    ASSERT_EQ(ExportiTunesDB(&db.Db(), out.File("log").c_str(), nullptr, nullptr), 0);
    // Compared byte for byte, so an extra blank line or a stray play would fail.
    EXPECT_EQ(ReadFile(out.File("log")),
              std::string("#AUDIOSCROBBLER/1.1\n#TZ/UNKNOWN\n#CLIENT/libitunesdb ") + ITDB_LIBRARY_VERSION + "\n");
    options.kind = ITDB_EXPORT_CSV;
    ASSERT_EQ(ExportiTunesDB(&db.Db(), out.File("t.csv").c_str(), nullptr, &options), 0);
    const CsvResult csv = ReadCsv(ReadFile(out.File("t.csv")));
    ASSERT_EQ(csv.error, "");
    ASSERT_EQ(csv.records.size(), 5u);
    EXPECT_EQ(csv.records[1][18], "5");  // play_count as the database holds it
    // Starts at 1 to pass over the heading. Columns 19 and 21 are the plays and the skips since
    // the sync.
    for (std::size_t row = 1; row < csv.records.size(); ++row) {
        EXPECT_EQ(csv.records[row][19], "0");
        EXPECT_EQ(csv.records[row][21], "0");
    }
}

// Relative paths start from the table's own directory, made if missing.
TEST(HistoryExport, RelativePathsFromTheTablesDirectory) {
    OpenLibrary open;
    ASSERT_EQ(open.result, 0);
    // The prefix and the table's folder lie side by side in the same directory, so one step up
    // from exports reaches player.
    const std::string player = open.out.File("player");
    const CsvResult csv =
        ReadCsv(open.Export(ITDB_EXPORT_CSV, "exports/tracks.csv", player.c_str(), ITDB_PATHS_RELATIVE));
    ASSERT_EQ(csv.error, "");
    EXPECT_EQ(csv.records[1][1], "../player/Music/F01/A.mp3");
    // An empty path must stay empty: made relative, it would point at the player's folder itself.
    EXPECT_EQ(csv.records[4][1], "");  // no path of its own
}

// The host's own paths (copies of the files elsewhere) name the tracks they
// are given for, as in the playlists; the others keep the prefix's.
TEST(HistoryExport, TheHostsTrackPathsNameTheirTracks) {
    OpenLibrary open;
    ASSERT_EQ(open.result, 0);
    const std::string copies = open.out.File("copies");
    const std::string first = copies + "/The Examples/Night Drive.mp3";
    const std::string last = copies + "/Unknown.mp3";
    // One entry per track, in list order. A null entry leaves the track to the prefix, and the
    // last gives a path to the track that has none in the database.
    const char *const paths[] = {first.c_str(), nullptr, nullptr, last.c_str()};
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.kind = ITDB_EXPORT_CSV;
    options.track_paths = paths;
    options.track_path_count = 4;
    for (const int mode : {ITDB_PATHS_PREFIX, ITDB_PATHS_RELATIVE}) {
        SCOPED_TRACE(mode);
        options.paths = mode;
        const std::string file = open.out.File("lists/tracks.csv");
        ASSERT_EQ(ExportiTunesDB(&open.db, file.c_str(), "/mnt/p", &options), 0);
        const CsvResult csv = ReadCsv(ReadFile(file));
        ASSERT_EQ(csv.error, "");
        const bool relative = mode == ITDB_PATHS_RELATIVE;
        // canonical throws for a path that does not exist, so it comes after the export, which
        // makes the folder. It resolves symbolic links, so the expected relative paths start from
        // the folder's real place.
        const fs::path lists = fs::canonical(open.out.File("lists"));
        EXPECT_EQ(csv.records[1][1], relative ? fs::path(first).lexically_relative(lists).string() : first);
        // This track's entry is null, so its path comes from the prefix in both modes.
        EXPECT_EQ(csv.records[2][1],
                  relative ? fs::path("/mnt/p/Music/F02/B.m4a").lexically_relative(lists).string() : kRows[1][1]);
        EXPECT_EQ(csv.records[4][1], relative ? fs::path(last).lexically_relative(lists).string()
                                              : last);  // a track with no path of its own
    }
}

// The host's descriptor: written to, left open, not replaced.
TEST(HistoryExport, ToTheHostsDescriptor) {
    OpenLibrary open;
    ASSERT_EQ(open.result, 0);
    const std::string path = open.out.File("fd.jsonl");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Written ahead of the export so that the result shows where the export begins: after this
    // line, at the descriptor's current position, and without emptying the file.
    ASSERT_EQ(::write(fd, "x\n", 2), 2);
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.kind = ITDB_EXPORT_JSON_LINES;
    options.fd = fd;
    EXPECT_EQ(ExportiTunesDB(&open.db, nullptr, "/mnt/p", &options), 0);
    EXPECT_EQ(::write(fd, "y\n", 2), 2);  // still open
    // A result of 0 shows that the descriptor was still the caller's to close.
    EXPECT_EQ(::close(fd), 0);
    const std::vector<std::string> lines = Lines(ReadFile(path));
    // The x line, one line per track and the y line. JSON Lines has no heading, so lines[1] is the
    // first track, and its second key is the path.
    ASSERT_EQ(lines.size(), 2 + kRows.size());
    EXPECT_EQ(lines.front(), "x");
    EXPECT_EQ(lines.back(), "y");
    EXPECT_EQ(ReadJson(lines[1]).value.Object()[1].second.String(), kRows[0][1]);
}

// A real database's texts, whatever they hold, read back by the strict
// readers: one row per track, every row with every column.
TEST(HistoryExport, ARealDatabasesTablesReadBack) {
    const std::string path = RealDatabase("desktop-1172tracks.itdb");
    // The database is not built by the tests, so where it is not found the test is skipped and
    // does not fail.
    if (path.empty()) GTEST_SKIP() << "no ../shared/realdb/desktop-1172tracks.itdb";
    OpenedDatabase db(path);
    ASSERT_EQ(db.Result(), 0);
    const std::size_t tracks = ListOf(db->pFirstTrack).size();
    TempDir out;
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.kind = ITDB_EXPORT_CSV;
    ASSERT_EQ(ExportiTunesDB(&db.Db(), out.File("t.csv").c_str(), "/mnt/p", &options), 0);
    const CsvResult csv = ReadCsv(ReadFile(out.File("t.csv")));
    ASSERT_EQ(csv.error, "");
    // A line break inside a title must stay within its quoted field: split into two records, it
    // would upset this count.
    EXPECT_EQ(csv.records.size(), 1 + tracks);
    options.kind = ITDB_EXPORT_JSON_LINES;
    ASSERT_EQ(ExportiTunesDB(&db.Db(), out.File("t.jsonl").c_str(), "/mnt/p", &options), 0);
    const JsonLinesResult lines = ReadJsonLines(ReadFile(out.File("t.jsonl")));
    ASSERT_EQ(lines.error, "");
    ASSERT_EQ(lines.values.size(), tracks);
    for (std::size_t i = 0; i < tracks; ++i) {
        // Checked before the title is taken by position on the next line.
        ASSERT_EQ(lines.values[i].Object().size(), kColumns.size()) << i;
        // The same texts in both: the title column, row by row.
        const JsonValue &title = lines.values[i].Object()[2].second;
        // JSON null and an empty CSV field both mean no title, so null is turned into an empty
        // string before the comparison.
        EXPECT_EQ(title.IsNull() ? std::string() : title.String(), csv.records[1 + i][2]) << i;
    }
}

struct Refusal {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores, so it holds no spaces.
    const char *name;
    // A plain function pointer, so the lambdas cannot capture. What they point the options at has
    // to be static or global.
    void (*change)(ItdbExportOptions &options);
    bool withFile;
    const char *prefix;
    // A part of the expected message, searched for and not compared as a whole.
    const char *logged;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its name instead
// of the struct's raw bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class HistoryExportRefuses : public testing::TestWithParam<Refusal> {};

// Refused with -1 and a line naming what is wrong, before anything is made.
TEST_P(HistoryExportRefuses, BeforeAnythingIsWritten) {
    const Refusal &r = GetParam();
    OpenedDatabase db(Library::Build().Bytes());
    ASSERT_EQ(db.Result(), 0);
    TempDir out;
    // The folder dir does not exist yet, so its absence at the end shows that the options were
    // refused before the export made even a directory.
    const std::string file = out.File("dir/history");
    // Room past the struct, for a member this library does not know.
    struct {
        // The bytes of newer come right after the options, so a case may claim a larger size and
        // set a byte there without leaving the object.
        ItdbExportOptions options;
        unsigned char newer[8];
    } given{};
    // The starting point is a valid CSV export, so a refusal comes from what the case changes or
    // from its file and prefix.
    given.options.size = sizeof given.options;
    given.options.kind = ITDB_EXPORT_CSV;
    r.change(given.options);
    // Set up after the database is opened, so the single message counted below belongs to the
    // export.
    const LogCapture log;
    EXPECT_EQ(ExportiTunesDB(&db.Db(), r.withFile ? file.c_str() : nullptr, r.prefix, &given.options), -1);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_NE(log.Messages()[0].find(r.logged), std::string::npos) << log.Messages()[0];
    EXPECT_FALSE(fs::exists(out.File("dir")));
}

// Its size stays 0, which is what the export must refuse. At namespace scope because a lambda
// without captures has to reach it.
ItdbExportReport g_zeroSizedReport{};

INSTANTIATE_TEST_SUITE_P(
    Options, HistoryExportRefuses,
    testing::Values(
        Refusal{"SizeTooSmall", [](ItdbExportOptions &o) { o.size = 4; }, true, nullptr, "unknown export options"},
        Refusal{"UnknownMember",
                [](ItdbExportOptions &o) {
                    // Claims 8 bytes more than the struct, and the next line sets one of them,
                    // newer[3], so the options carry a value the library cannot interpret.
                    o.size = sizeof o + 8;
                    reinterpret_cast<unsigned char *>(&o)[sizeof o + 3] = 1;
                },
                true, nullptr, "unknown export options"},
        Refusal{"Reserved", [](ItdbExportOptions &o) { o.reserved = 1; }, true, nullptr, "unknown export options"},
        Refusal{"Kind", [](ItdbExportOptions &o) { o.kind = 4; }, true, nullptr,
                "export option kind is 4, not ITDB_EXPORT_SCROBBLER_LOG, ITDB_EXPORT_CSV, ITDB_EXPORT_JSON_LINES or "
                "ITDB_EXPORT_ITUNES_XML"},
        Refusal{"RelativeLibraryXml",
                [](ItdbExportOptions &o) {
                    // The case passes an absolute prefix, so the refusal is about this pair of
                    // options and not about the prefix.
                    o.kind = ITDB_EXPORT_ITUNES_XML;
                    o.paths = ITDB_PATHS_RELATIVE;
                },
                true, "/mnt/p",
                "export option paths is ITDB_PATHS_RELATIVE, and the library XML's locations are absolute"},
        Refusal{"NegativeKind", [](ItdbExportOptions &o) { o.kind = -1; }, true, nullptr, "export option kind is -1"},
        Refusal{"Paths", [](ItdbExportOptions &o) { o.paths = 2; }, true, nullptr,
                "export option paths is 2, not ITDB_PATHS_PREFIX or ITDB_PATHS_RELATIVE"},
        Refusal{"FileAndDescriptor", [](ItdbExportOptions &o) { o.fd = 1; }, true, nullptr,
                "export option fd is 1, and a file is given too"},
        Refusal{"NeitherFileNorDescriptor", [](ItdbExportOptions &) {}, false, nullptr,
                "export needs a file or the option fd, and neither was given"},
        Refusal{"NegativeDescriptor", [](ItdbExportOptions &o) { o.fd = -1; }, false, nullptr,
                "export option fd is -1, not an open descriptor"},
        Refusal{"RelativeWithoutPrefix", [](ItdbExportOptions &o) { o.paths = ITDB_PATHS_RELATIVE; }, true, nullptr,
                "relative paths need an absolute prefix, and none was given"},
        Refusal{"RelativeWithRelativePrefix", [](ItdbExportOptions &o) { o.paths = ITDB_PATHS_RELATIVE; }, true,
                "mnt/p", "relative paths need an absolute prefix, not 'mnt/p'"},
        Refusal{"TrackPathsMissing", [](ItdbExportOptions &o) { o.track_path_count = 1; }, true, nullptr,
                "export option track_path_count is 1, and track_paths is NULL"},
        Refusal{"MoreTrackPathsThanTracks",
                [](ItdbExportOptions &o) {
                    // Five entries against four tracks: the count alone is refused, even though
                    // every entry is null. Static, because the export reads the array after the
                    // lambda has returned.
                    static const char *const paths[5] = {};
                    o.track_paths = paths;
                    o.track_path_count = 5;
                },
                true, nullptr, "export option track_path_count is 5, the database has 4 tracks"},
        Refusal{"RelativeTrackPath",
                [](ItdbExportOptions &o) {
                    // The prefix of this case is absolute, so the relative entry is the one thing
                    // left to refuse.
                    static const char *const paths[] = {"copies/a.mp3"};
                    o.paths = ITDB_PATHS_RELATIVE;
                    o.track_paths = paths;
                    o.track_path_count = 1;
                },
                true, "/mnt/p", "relative paths need absolute track paths, not 'copies/a.mp3'"},
        Refusal{"ReportWithoutSize", [](ItdbExportOptions &o) { o.report = &g_zeroSizedReport; }, true, nullptr,
                "unknown export report"}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// The log holds no paths: relative paths without a prefix are no fault.
TEST(HistoryExport, TheLogNeedsNoPrefixForRelativePaths) {
    OpenedDatabase db(Library::Build().Bytes());
    TempDir out;
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.paths = ITDB_PATHS_RELATIVE;
    // The kind is 0, the log, so the same paths option that is refused for a CSV table without a
    // prefix passes here.
    EXPECT_EQ(ExportiTunesDB(&db.Db(), out.File("log").c_str(), nullptr, &options), 0);
    // The same call with no database returns -1.
    EXPECT_EQ(ExportiTunesDB(nullptr, out.File("log").c_str(), nullptr, &options), -1);
}

// A write that fails is logged with its cause; a file's previous content
// stays as it was, and what stands where it goes that is no file of ours
// alone is left alone.
TEST(HistoryExport, FailedWritesNameTheirCause) {
    OpenedDatabase db(Library::Build().Bytes());
    ASSERT_EQ(db.Result(), 0);
    TempDir out;
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.kind = ITDB_EXPORT_CSV;
    {
        // A Linux device on which writes fail with ENOSPC, so a full disk can be had without
        // filling one.
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        options.fd = full;
        const LogCapture log;
        ItdbExportReport report{};
        report.size = sizeof report;
        options.report = &report;
        EXPECT_EQ(ExportiTunesDB(&db.Db(), nullptr, nullptr, &options), -1);
        EXPECT_EQ(report.failure_errno, ENOSPC);
        // The report ends with this block while options goes on to the exports below, so the
        // pointer is taken out first.
        options.report = nullptr;
        ::close(full);
        // A descriptor and a file together are refused, so fd goes back to 0, which stands for
        // none, before a file is named.
        options.fd = 0;
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_NE(log.Messages()[0].find("cannot write the output descriptor: No space left on device"),
                  std::string::npos)
            << log.Messages()[0];
    }
    const std::string target = out.File("target.csv");
    const std::string link = out.File("link.csv");
    // The link's target does not exist. An export that followed the link would create target, and
    // one that renamed a finished file over it would replace the link. The two checks after the
    // export rule out both.
    fs::create_symlink(target, link);
    {
        const LogCapture log;
        EXPECT_EQ(ExportiTunesDB(&db.Db(), link.c_str(), nullptr, &options), -1);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_NE(log.Messages()[0].find("cannot write " + link + ": "), std::string::npos) << log.Messages()[0];
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(target));
    // A name that is a directory.
    const LogCapture log;
    ItdbExportReport report{};
    report.size = sizeof report;
    options.report = &report;
    // The trailing slash makes the name that of the directory itself, so the export has no file to
    // write and must report EISDIR, with the same cause in the log.
    EXPECT_EQ(ExportiTunesDB(&db.Db(), (out.Path().string() + "/").c_str(), nullptr, &options), -1);
    EXPECT_EQ(report.failure_errno, EISDIR);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_NE(log.Messages()[0].find("Is a directory"), std::string::npos) << log.Messages()[0];
}

}  // namespace
}  // namespace itdb::test
