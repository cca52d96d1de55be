// The library XML (ExportiTunesDB's ITDB_EXPORT_ITUNES_XML), read back by
// the strict property-list reader: every key with its type and keys absent
// where a record has no value, locations as percent-encoded file URLs
// (odd names, the host's paths of copies), texts with characters XML
// cannot hold, dates in UTC from the machine's zone at the clock's edges
// and across summer time, the playlists' order on a database of two lists
// with an On-The-Go playlist, and both real databases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/chunk_builder.h"
#include "support/memory_database.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/plist_reader.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Seconds from 1904-01-01 to 1970-01-01: 66 years with 17 leap days are 24,107 days of 86,400
// seconds. Added to a Unix time it gives the player's count, which starts at 1904.
constexpr std::uint32_t k1970 = 2'082'844'800u;

// The player's clock at a wall-clock time.
std::uint32_t PlayerTime(int year, int month, int day, int hour, int minute, int second) {
    // Takes calendar numbers as a person writes them, while struct tm counts years from 1900 and
    // months from 0, hence the two subtractions below.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC and ignores TZ, so the same wall-clock time gives the same
    // number whichever Zone a test has set. 1970-01-01 00:00:00 gives k1970 itself. The result
    // must fit 32 unsigned bits, which end on 2040-02-06 at 06:28:15.
    return static_cast<std::uint32_t>(timegm(&fields) + k1970);
}

// TZ for one test, then as it was.
class Zone {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be good once the environment changes.
    explicit Zone(const char *tz) {
        if (const char *was = std::getenv("TZ")) was_ = was;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ now; localtime_r, for one, is not required to
        // look at it again by itself.
        tzset();
    }
    ~Zone() {
        // A variable that was not set has to be removed again: setting it to an empty string would
        // be a different state for later tests.
        if (was_)
            setenv("TZ", was_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore TZ a second time, possibly in the middle of another test's zone.
    Zone(const Zone &) = delete;
    Zone &operator=(const Zone &) = delete;

private:
    // Empty when TZ was not set at all, which is kept apart from TZ set to an empty string.
    std::optional<std::string> was_;
};

// Central Europe's rules, written out so that no zone files are needed.
constexpr const char *kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// One export in three forms: the raw file, its parsed tree and the library's own report. The
// helpers below return references into the tree, so the object must outlive them.
struct Exported {
    std::string text;
    PlistValue plist;
    ItdbExportReport report{};
};

// db's library XML, read back strictly (a failure to read it fails the test).
Exported ExportXml(ItdbDatabase *db, const char *prefix, const std::vector<const char *> &trackPaths = {}) {
    // The directory lasts as long as this call, so the file is read into e.text before returning.
    TempDir out;
    Exported e;
    e.report.size = sizeof e.report;
    ItdbExportOptions options{};
    options.size = sizeof options;
    options.kind = ITDB_EXPORT_ITUNES_XML;
    options.report = &e.report;
    // One entry per track in list order, where a null entry leaves the track to its own path under
    // the prefix. With no paths given, a null pointer goes with a count of 0.
    options.track_paths = trackPaths.empty() ? nullptr : trackPaths.data();
    options.track_path_count = trackPaths.size();
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns one. The caller therefore goes on after a failure here.
    EXPECT_EQ(ExportiTunesDB(db, out.File("iTunes Library.xml").c_str(), prefix, &options), 0);
    e.text = ReadFile(out.File("iTunes Library.xml"));
    PlistResult read = ReadPlist(e.text);
    EXPECT_EQ(read.error, "") << e.text;
    e.plist = std::move(read.value);
    return e;
}

// Both return references into e: call them on a named Exported, because one made within the call
// would be gone before the reference is used.
const PlistDict &TracksOf(const Exported &e) { return e.plist.Find("Tracks")->Dict(); }
const PlistArray &PlaylistsOf(const Exported &e) { return e.plist.Find("Playlists")->Array(); }

// A key's value as text, for comparing whole dicts: "i:N", "s:TEXT",
// "d:DATE", "true".
std::string Shown(const PlistValue &v) {
    // The prefix keeps types apart in a comparison: an integer 1999 shows as "i:1999" and the text
    // as "s:1999", so a value written with the wrong type fails the test.
    if (const auto *i = std::get_if<PlistInteger>(&v.value)) return "i:" + std::to_string(i->value);
    if (const auto *s = std::get_if<std::string>(&v.value)) return "s:" + *s;
    if (const auto *d = std::get_if<PlistDate>(&v.value)) return "d:" + d->text;
    if (const auto *b = std::get_if<bool>(&v.value)) return *b ? "true" : "false";
    return "<container>";
}
std::vector<std::pair<std::string, std::string>> ShownDict(const PlistDict &dict) {
    std::vector<std::pair<std::string, std::string>> out;
    // Keeps the dict's order, so comparing two of these vectors also checks the order of the keys
    // and finds extra or missing ones.
    for (const auto &[key, value] : dict) out.emplace_back(key, Shown(value));
    return out;
}

std::vector<std::int64_t> ItemsOf(const PlistValue &playlist) {
    std::vector<std::int64_t> ids;
    for (const PlistValue &item : playlist.Find("Playlist Items")->Array()) {
        // An item is a dict with the track's id and nothing else.
        EXPECT_EQ(item.Dict().size(), 1u);
        ids.push_back(item.Find("Track ID")->Integer());
    }
    return ids;
}

TEST(LibraryXml, EveryKeyWithItsTypeAndNoneWithoutAValue) {
    // With the zone at UTC the player's wall clock and the exported date read the same, so the
    // dates set below reappear unchanged. Zone shifts have their own test.
    const Zone utc("UTC0");
    MemoryDatabase db;
    ItdbTrack &full =
        db.AddTrack({7, "Night Drive", "/Music/F01/A.mp3", "The Examples", "Samples", "Jazz", 215'400, 192, 44'100});
    MemoryDatabase::SetText(full.strings, &ItdbStrings::szAlbumArtist, "Various");
    MemoryDatabase::SetText(full.strings, &ItdbStrings::szComposer, "Doe, J.");
    MemoryDatabase::SetText(full.strings, &ItdbStrings::szFiletype, "MPEG audio file");
    ItdbTrackHeader &h = full.header;
    // The leading zero byte shows that the id is written as 16 hexadecimal digits in capitals:
    // 00ABCDEF01234567, not ABCDEF01234567.
    h.dbid = 0x00AB'CDEF'0123'4567ull;
    // The numbers in this record all differ, so two fields exchanged by the export cannot go
    // unnoticed.
    h.size = 5'000'000;
    h.disc_number = 2;
    h.track_number = 3;
    h.year = 1999;
    h.date_added = PlayerTime(2017, 7, 14, 2, 40, 0);
    h.play_count = 12;
    h.last_played_time = PlayerTime(2023, 11, 14, 22, 13, 20);
    h.skip_count = 4;
    h.last_skipped = PlayerTime(2020, 9, 13, 12, 26, 40);
    h.rating = 80;
    h.compilation_flag = 1;
    db.AddTrack({9});
    const Exported e = ExportXml(db.Db(), "/media/player");
    EXPECT_EQ(e.report.rows, 2u);
    EXPECT_EQ(e.plist.Find("Major Version")->Integer(), 1);
    EXPECT_EQ(e.plist.Find("Minor Version")->Integer(), 1);
    const PlistDict &tracks = TracksOf(e);
    ASSERT_EQ(tracks.size(), 2u);
    // The track's id appears twice: as the text key of its entry here, and as the integer "Track
    // ID" inside it.
    EXPECT_EQ(tracks[0].first, "7");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Track ID", "i:7"},
        {"Persistent ID", "s:00ABCDEF01234567"},
        {"Name", "s:Night Drive"},
        {"Artist", "s:The Examples"},
        {"Album Artist", "s:Various"},
        {"Composer", "s:Doe, J."},
        {"Album", "s:Samples"},
        {"Genre", "s:Jazz"},
        {"Kind", "s:MPEG audio file"},
        {"Size", "i:5000000"},
        {"Total Time", "i:215400"},
        {"Disc Number", "i:2"},
        {"Track Number", "i:3"},
        {"Year", "i:1999"},
        {"Bit Rate", "i:192"},
        {"Sample Rate", "i:44100"},
        {"Date Added", "d:2017-07-14T02:40:00Z"},
        {"Play Count", "i:12"},
        {"Play Date UTC", "d:2023-11-14T22:13:20Z"},
        {"Skip Count", "i:4"},
        {"Skip Date", "d:2020-09-13T12:26:40Z"},
        {"Rating", "i:80"},
        {"Compilation", "true"},
        {"Track Type", "s:File"},
        {"Location", "s:file:///media/player/Music/F01/A.mp3"},
    };
    EXPECT_EQ(ShownDict(tracks[0].second.Dict()), expected);
    // A record with an id alone: every other key absent.
    EXPECT_EQ(tracks[1].first, "9");
    // "Track Type" is written even for a record without a path, whereas "Location" is left out.
    const std::vector<std::pair<std::string, std::string>> bare = {{"Track ID", "i:9"}, {"Track Type", "s:File"}};
    EXPECT_EQ(ShownDict(tracks[1].second.Dict()), bare);
    // Without a master playlist the Library lists every track.
    ASSERT_EQ(PlaylistsOf(e).size(), 1u);
    const PlistValue &library = PlaylistsOf(e)[0];
    EXPECT_EQ(library.Find("Name")->String(), "Library");
    EXPECT_TRUE(library.Find("Master")->Bool());
    EXPECT_EQ(ItemsOf(library), (std::vector<std::int64_t>{7, 9}));
}

// What a reader of URLs gets back from a location: the path.
std::string PercentDecoded(const std::string &url) {
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        // An escape needs two characters after the '%'; one cut short at the end is copied as it
        // stands. A '+' is copied too, since it means a space in form data but not in a path.
        if (url[i] == '%' && i + 2 < url.size()) {
            // For "%20" the two digits read in base 16 give 32, a space. Letters beyond ASCII come
            // back byte by byte: "%C3%A9" becomes the two UTF-8 bytes of one letter.
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            // Two steps here and one from the loop pass over the whole escape.
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

TEST(LibraryXml, LocationsArePercentEncodedFileUrls) {
    struct Case {
        const char *path;
        const char *url;  // after file://
    };
    // Letters, digits, '-', '_', '.', '~' and the '/' between names stay; everything else is
    // encoded, even characters a URL path could hold, such as '+' and ':'. A '%' in a name becomes
    // "%25", so that decoding gives back the name and not another escape.
    const std::vector<Case> cases = {
        {"/Music/A B.mp3", "/media/my%20player/Music/A%20B.mp3"},
        {"/Music/#1 100%?.mp3", "/media/my%20player/Music/%231%20100%25%3F.mp3"},
        {"/Music/Caf\xC3\xA9 \xE6\x9D\xB1.m4a", "/media/my%20player/Music/Caf%C3%A9%20%E6%9D%B1.m4a"},
        {"/Music/a-b_c.d~e", "/media/my%20player/Music/a-b_c.d~e"},
        {"/Music/+&=;,'()[]@!$*:.mp3", "/media/my%20player/Music/%2B%26%3D%3B%2C%27%28%29%5B%5D%40%21%24%2A%3A.mp3"},
    };
    MemoryDatabase db;
    std::uint32_t id = 1;
    for (const Case &c : cases) db.AddTrack({id++, "T", c.path, "A"});
    db.AddTrack({id++, "No path"});
    // A copy's path from the host, with a space and a '#'.
    db.AddTrack({id++, "Copied", "/Music/x.mp3"});
    // Seven entries for seven tracks: the first six are null and fall back on the record, and the
    // last one names the copy on the host.
    std::vector<const char *> paths(cases.size() + 2, nullptr);
    paths.back() = "/home/me/Music/The Band/#9 Song.mp3";
    const Exported e = ExportXml(db.Db(), "/media/my player", paths);
    const PlistDict &tracks = TracksOf(e);
    ASSERT_EQ(tracks.size(), cases.size() + 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        const std::string url = tracks[i].second.Find("Location")->String();
        EXPECT_EQ(url, std::string("file://") + cases[i].url);
        // Decoding has to give prefix and path back byte for byte, which checks the table's URLs
        // as well as the export.
        EXPECT_EQ(PercentDecoded(url), std::string("file:///media/my player") + cases[i].path);
    }
    // Neither the record nor the array has a path for this track, so the prefix alone must not
    // become a location.
    EXPECT_EQ(tracks[cases.size()].second.Find("Location"), nullptr);
    // The host's path stands alone: neither the prefix nor the record's /Music/x.mp3 shows in the
    // URL.
    EXPECT_EQ(tracks[cases.size() + 1].second.Find("Location")->String(),
              "file:///home/me/Music/The%20Band/%239%20Song.mp3");
    // A relative prefix names no file a URL can: no location.
    const Exported relative = ExportXml(db.Db(), "player");
    for (const auto &[key, track] : TracksOf(relative)) EXPECT_EQ(track.Find("Location"), nullptr) << key;
}

TEST(LibraryXml, TextsKeepWhatXmlCanHoldAndNothingElse) {
    MemoryDatabase db;
    // Control characters, markup, a CR, U+FFFE, U+FFFF and a byte of no
    // character, around text of every width.
    db.AddTrack({1, "a\x01<b>&\x1F\r\n\tc\x7F\xEF\xBF\xBE\xEF\xBF\xBF\xFF\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD]]>",
                 nullptr, "&amp;"});
    const Exported e = ExportXml(db.Db(), nullptr);
    const PlistValue &track = TracksOf(e)[0].second;
    // Gone are \x01, \x1F, U+FFFE, U+FFFF and the stray \xFF; DEL and U+FFFD stay, as XML allows
    // them. The CR comes back only if it was written as a character reference, because XML readers
    // turn a raw CR LF into LF and the strict reader refuses a raw CR.
    EXPECT_EQ(track.Find("Name")->String(), "a<b>&\r\n\tc\x7F\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD]]>");
    // The text is itself an escape and must be escaped once more in the file; otherwise it would
    // be read back as a single '&'.
    EXPECT_EQ(track.Find("Artist")->String(), "&amp;");
    // A text of nothing XML can hold is no text.
    MemoryDatabase none;
    none.AddTrack({1, "\x01\x02", nullptr, "\xFF"});
    const Exported empty = ExportXml(none.Db(), nullptr);
    // The keys of both emptied texts remain with an empty string, unlike a null text such as the
    // path here, whose key is absent.
    EXPECT_EQ(ShownDict(TracksOf(empty)[0].second.Dict()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Track ID", "i:1"}, {"Name", "s:"}, {"Artist", "s:"}, {"Track Type", "s:File"}}));
}

TEST(LibraryXml, DatesInUtcFromTheMachinesZone) {
    const Zone zone(kCentralEurope);
    struct Case {
        std::uint32_t playerTime;
        std::vector<std::string> utc;  // any of these; none: absent
    };
    // The zone is one hour ahead of UTC in winter and two in summer, so noon becomes 11:00 or
    // 10:00. The clock's edges fall on both sides of what a signed 32-bit Unix time holds well: 1
    // lies before 1970, and 0xFFFFFFFF is 2,212,122,495 seconds after it, past 2038.
    const std::vector<Case> cases = {
        {PlayerTime(2023, 1, 15, 12, 0, 0), {"2023-01-15T11:00:00Z"}},
        {PlayerTime(2023, 7, 15, 12, 0, 0), {"2023-07-15T10:00:00Z"}},
        // Across midnight and the year.
        {PlayerTime(2024, 1, 1, 0, 30, 0), {"2023-12-31T23:30:00Z"}},
        // An hour summer time skips, and one it repeats: either reading.
        {PlayerTime(2023, 3, 26, 2, 30, 0), {"2023-03-26T00:30:00Z", "2023-03-26T01:30:00Z"}},
        {PlayerTime(2023, 10, 29, 2, 30, 0), {"2023-10-29T00:30:00Z", "2023-10-29T01:30:00Z"}},
        // The clock's first second after 0 and its last.
        {1, {"1903-12-31T23:00:01Z"}},
        {0xFFFF'FFFFu, {"2040-02-06T05:28:15Z"}},
        {0, {}},
    };
    MemoryDatabase db;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ItdbTrack &t = db.AddTrack({static_cast<std::uint32_t>(i + 1), "T"});
        // One value goes into all three date fields, so each case tests the three keys alike.
        t.header.date_added = cases[i].playerTime;
        t.header.last_played_time = cases[i].playerTime;
        t.header.last_skipped = cases[i].playerTime;
    }
    const Exported e = ExportXml(db.Db(), nullptr);
    const PlistDict &tracks = TracksOf(e);
    ASSERT_EQ(tracks.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].playerTime);
        for (const char *key : {"Date Added", "Play Date UTC", "Skip Date"}) {
            const PlistValue *date = tracks[i].second.Find(key);
            // A clock of 0 means no date: the key must be missing, not show a day in 1904.
            if (cases[i].utc.empty()) {
                EXPECT_EQ(date, nullptr) << key;
                continue;
            }
            ASSERT_NE(date, nullptr) << key;
            EXPECT_NE(std::find(cases[i].utc.begin(), cases[i].utc.end(), date->Date()), cases[i].utc.end())
                << key << ": " << date->Date();
        }
    }
}

// Two playlist lists, the second holding twins of the first's and one of
// its own, and an On-The-Go playlist from the player.
TEST(LibraryXml, PlaylistsInOrderTheMasterFirstTwinsOnce) {
    const std::vector<TrackDef> tracks = {{1, {{1, "One"}, {2, ":Music:1.mp3"}}},
                                          {2, {{1, "Two"}, {2, ":Music:2.mp3"}}},
                                          {3, {{1, "Three"}, {2, ":Music:3.mp3"}}}};
    // The last playlist has no name. It does not appear among the names expected below, so the
    // export leaves it out.
    const std::vector<PlaylistDef> first = {
        {"Player", {1, 2, 3}, true}, {"B", {3, 1}}, {"A", {2}}, {std::nullopt, {1}}};
    // The second list repeats all four and adds two. The added "B" holds other tracks than the
    // first, and it must survive: a shared name alone does not make a twin.
    std::vector<PlaylistDef> second = first;
    second.push_back({"C", {3}});
    second.push_back({"B", {2}});  // a second "B" of the second list: no twin
    PlayerDirectory dir(BuildDatabaseOfLists(tracks, {first, second}));
    // The entries are positions in the track list counted from 0, so {2, 0} means tracks 3 and 1,
    // in that order.
    dir.Write("OTGPlaylistInfo", OnTheGoFile({2, 0}));
    ItdbDatabase db{};
    ItdbOpenReport report{};
    ItdbOpenOptions open = OptionsReportingTo(report);
    ASSERT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &open), 0);
    const Exported e = ExportXml(&db, "/p");
    std::vector<std::string> names;
    std::vector<std::vector<std::int64_t>> items;
    std::set<std::int64_t> numbers;
    for (const PlistValue &p : PlaylistsOf(e)) {
        names.push_back(p.Find("Name")->String());
        items.push_back(ItemsOf(p));
        const std::int64_t number = p.Find("Playlist ID")->Integer();
        EXPECT_GT(number, 3);  // no track's id
        // insert reports false for a number already in the set, so two playlists sharing an id
        // fail here.
        EXPECT_TRUE(numbers.insert(number).second) << number;
        // The name was added above, so the size is 1 on the first pass alone: the first playlist
        // must have the key, and the later ones must lack it altogether.
        EXPECT_EQ(p.Find("Master") != nullptr, names.size() == 1);
    }
    // The master goes out as "Library" whatever its record says, here "Player".
    EXPECT_EQ(names, (std::vector<std::string>{"Library", "B", "A", "C", "B", "On-The-Go 1"}));
    EXPECT_EQ(items, (std::vector<std::vector<std::int64_t>>{{1, 2, 3}, {3, 1}, {2}, {3}, {2}, {3, 1}}));
    EXPECT_EQ(TracksOf(e).size(), 3u);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

// Every key a track may have, with its type.
bool HasItsType(const std::string &key, const PlistValue &value) {
    static const std::set<std::string> integers = {"Track ID",     "Size",       "Total Time", "Disc Number",
                                                   "Track Number", "Year",       "Bit Rate",   "Sample Rate",
                                                   "Play Count",   "Skip Count", "Rating"};
    static const std::set<std::string> strings = {"Persistent ID", "Name",  "Artist", "Album Artist", "Composer",
                                                  "Album",         "Genre", "Kind",   "Track Type",   "Location"};
    static const std::set<std::string> dates = {"Date Added", "Play Date UTC", "Skip Date"};
    if (integers.count(key)) return std::holds_alternative<PlistInteger>(value.value);
    if (strings.count(key)) return std::holds_alternative<std::string>(value.value);
    if (dates.count(key)) return std::holds_alternative<PlistDate>(value.value);
    // A key in none of the sets ends here and fails, so a misspelt or new key is noticed.
    // "Compilation" must also be true, as a false one should have been left out.
    return key == "Compilation" && std::holds_alternative<bool>(value.value) && value.Bool();
}

TEST(LibraryXml, BothRealDatabases) {
    const Zone zone(kCentralEurope);
    for (const char *name : {"desktop-1172tracks.itdb", "small-2tracks.itdb"}) {
        SCOPED_TRACE(name);
        const std::string path = RealDatabase(name);
        if (path.empty()) {
            std::printf("real database %s not found; skipped\n", name);
            // Goes on to the next database: GTEST_SKIP would end the whole test although the other
            // file may be there.
            continue;
        }
        OpenedDatabase db(path);
        ASSERT_EQ(db.Result(), 0);
        const Exported e = ExportXml(&db.Db(), "/media/player");
        const std::vector<ItdbTrack *> records = ListOf(db->pFirstTrack);
        const PlistDict &tracks = TracksOf(e);
        // Stops the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(tracks.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const ItdbTrack &record = *records[i];
            EXPECT_EQ(tracks[i].first, std::to_string(record.header.id));
            for (const auto &[key, value] : tracks[i].second.Dict()) EXPECT_TRUE(HasItsType(key, value)) << key;
            const PlistValue &track = tracks[i].second;
            EXPECT_EQ(track.Find("Track ID")->Integer(), record.header.id);
            if (record.strings.szTitle && *record.strings.szTitle) {
                EXPECT_EQ(track.Find("Name")->String(), record.strings.szTitle);
            }
            // A count of 0 has no key, so looking it up would find nothing to compare.
            if (record.header.play_count) {
                EXPECT_EQ(track.Find("Play Count")->Integer(), record.header.play_count);
            }
            if (record.strings.szPath) {
                // Comparing the decoded path spares this test a second copy of the encoding rules.
                EXPECT_EQ(PercentDecoded(track.Find("Location")->String()),
                          std::string("file:///media/player") + record.strings.szPath);
            }
        }
        const PlistArray &playlists = PlaylistsOf(e);
        ASSERT_FALSE(playlists.empty());
        EXPECT_EQ(playlists[0].Find("Name")->String(), "Library");
        const ItdbPlaylist *master = db->pFirstPlaylist;
        while (master && !master->header.is_master) master = master->pNext;
        ASSERT_NE(master, nullptr);
        // Compares the number of items with the master's own records, so an entry dropped or
        // doubled on the way out shows.
        EXPECT_EQ(ItemsOf(playlists[0]).size(), ListOf(master->pFirstItem).size());
    }
}

// The reader the tests trust refuses what a strict XML reader refuses.
TEST(PlistReader, RefusesWhatAStrictReaderRefuses) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST "
        "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    const auto read = [&](const std::string &value) { return ReadPlist(head + value + "\n</plist>\n").error; };
    // The accepted case shows that the head and the closing tag are fine, so each refusal below is
    // due to its value.
    EXPECT_EQ(read("<dict><key>a</key><string>x &amp; &#233;</string></dict>"), "");
    // Each text breaks one rule: forbidden characters, raw or as a reference, a raw CR, a bare
    // '&', an undefined entity, bytes that are not UTF-8, a repeated key, a malformed number or
    // date, and elements left open. Were these accepted, the export tests above could pass on a
    // broken file.
    for (const std::string bad :
         {"<string>a\x01</string>", "<string>a&#1;</string>", "<string>a\rb</string>", "<string>a & b</string>",
          "<string>a&nbsp;</string>", "<string>\xFF</string>", "<string>\xEF\xBF\xBE</string>",
          "<dict><key>a</key><true/><key>a</key><true/></dict>", "<integer>1.5</integer>",
          "<date>2023-13-01T00:00:00Z</date>", "<string>a", "<array><string>a</string>"})
        EXPECT_NE(read(bad), "") << bad;
}

}  // namespace
}  // namespace itdb::test
