// Which file each playlist lands in: (name, k) within its own playlist
// list, twins across lists sharing one file written once with the last
// twin's content, names compared with Unicode case folded, cut to fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/memory_database.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

std::string Repeat(const std::string &piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kCjk = "\xE5\xA4\x9C";        // one 3-byte character
const std::string kEmoji = "\xF0\x9F\x98\x80";  // one 4-byte character
const std::string kLongAscii = std::string(300, 'a');
const std::string kLongCjk = "a" + Repeat(kCjk, 84);       // 253 bytes: byte 240 is inside a character
const std::string kLongEmoji = "ab" + Repeat(kEmoji, 60);  // 242 bytes: likewise

struct NamesCase {
    const char *name;
    std::vector<std::vector<std::string>> lists;  // playlist names, list by list
    std::vector<std::string> files;               // the file of each playlist, in order
};

const NamesCase kCases[] = {
    {"TwoOfOneNameInOneList", {{"Same", "Same", "Same"}}, {"Same.m3u", "Same~2.m3u", "Same~3.m3u"}},
    {"TwinLists",
     {{"A B", "A_B", "tracks", "Mix"}, {"A B", "A_B", "tracks", "Mix"}},
     {"A_B.m3u", "A_B~2.m3u", "tracks~2.m3u", "Mix.m3u", "A_B.m3u", "A_B~2.m3u", "tracks~2.m3u", "Mix.m3u"}},
    {"TwinListsHoldingANameTwice",
     {{"Same", "Other", "Same"}, {"Same", "Same", "Same"}},
     {"Same.m3u", "Other.m3u", "Same~2.m3u", "Same.m3u", "Same~2.m3u", "Same~3.m3u"}},
    {"AnotherNameInALaterListIsNoTwin", {{"A"}, {"a"}, {"A"}}, {"A.m3u", "a~2.m3u", "A.m3u"}},
    {"CaseOnlyDifferences",
     {{"Rock", "rock", "ROCK", "Straße", "STRASSE"}, {"rock", "Rock"}},
     {"Rock.m3u", "rock~2.m3u", "ROCK~3.m3u", "Straße.m3u", "STRASSE.m3u", "rock~2.m3u", "Rock.m3u"}},
    {"UnicodeCaseOnlyDifferences",
     {{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
       "\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
       "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3", "\xE2\x84\xAA", "k"}},
     {"\xC3\x89t\xC3\xA9.m3u", "\xC3\xA9t\xC3\xA9~2.m3u", "\xC3\x89T\xC3\x89~3.m3u",
      "\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82.m3u",
      "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3~2.m3u", "\xE2\x84\xAA.m3u", "k~2.m3u"}},
    {"NamesNoDiskRefuses",
     {{"Road:Trip", "Quiet?\"Late", "a\\b*c<d>e|f", "x\x1b[2Jy\x07", "Dots...", "CON", "conin$.x", "COM\xC2\xB9",
       "Lpt9", "COM10"}},
     {"Road_Trip.m3u", "Quiet__Late.m3u", "a_b_c_d_e_f.m3u", "x_[2Jy_.m3u", "Dots.m3u", "CON_.m3u", "conin$_.x.m3u",
      "COM\xC2\xB9_.m3u", "Lpt9_.m3u", "COM10.m3u"}},
    {"Tracks",
     {{"tracks", "Tracks", "TRACKS ", "tracks~2"}},
     {"tracks~2.m3u", "Tracks~3.m3u", "TRACKS_.m3u", "tracks~2~2.m3u"}},
    {"NameEndingInTilde",
     {{"X~2", "X", "X", "X~3", "Y Z", "Y_Z", "Y_Z~2"}},
     {"X~2.m3u", "X.m3u", "X~3.m3u", "X~3~2.m3u", "Y_Z.m3u", "Y_Z~2.m3u", "Y_Z~2~2.m3u"}},
    {"LongAscii",
     {{kLongAscii, kLongAscii}, {kLongAscii}},
     {std::string(240, 'a') + ".m3u", std::string(240, 'a') + "~2.m3u", std::string(240, 'a') + ".m3u"}},
    {"LongCjkCutBeforeTheCharacterAcrossTheLimit",
     {{kLongCjk, Repeat(kCjk, 90)}},
     {"a" + Repeat(kCjk, 79) + ".m3u", Repeat(kCjk, 80) + ".m3u"}},
    {"EmojiAcrossTheCut", {{kLongEmoji}}, {"ab" + Repeat(kEmoji, 59) + ".m3u"}},
};

// Playlist j holds track j + 1 alone, so that each file shows which
// playlist wrote it.
struct Written {
    Tree files;
    std::string printed;
    int result;
};

std::string EntryOfTrack(std::size_t j) {
    const std::string n = std::to_string(j + 1);
    return "#title: T" + n + "\n#artist: \n#album: \n#genre: \n#duration: 0\n#bitrate: 0\n#frequency: 0\n/" + n +
           ".mp3\n\n";
}

TEST(ExportNames, EachPlaylistLandsInItsFile) {
    for (const NamesCase &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackDef> tracks;
        std::vector<std::vector<PlaylistDef>> lists;
        std::vector<std::string> names;
        for (const auto &list : c.lists) {
            auto &defs = lists.emplace_back();
            for (const std::string &name : list) {
                const auto id = static_cast<std::uint32_t>(tracks.size() + 1);
                const std::string number = std::to_string(id);
                tracks.push_back({id, {{1, "T" + number}, {2, ":" + number + ".mp3"}}});
                defs.push_back({name, {id}});
                names.push_back(name);
            }
        }
        ASSERT_EQ(names.size(), c.files.size());
        OpenedDatabase db(BuildDatabaseOfLists(tracks, lists).Bytes());
        ASSERT_EQ(db.Result(), 0);
        TempDir tmp;
        const std::string outdir = tmp.File("out");
        Globals globals(0, 1);
        testing::internal::CaptureStdout();
        const int result = SaveiTunesDB(&db.Db(), outdir.c_str(), nullptr);
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);

        // The headings hold each name whole, as given, where its slot (at
        // most 254 bytes) cut it; the file names are cut as before.
        std::size_t stored = 0;
        for (const ItdbPlaylist *p = db->pFirstPlaylist; p; p = p->pNext) ++stored;
        ASSERT_EQ(stored, c.files.size());
        // One progress line per playlist; each file holds its last playlist.
        std::string announced = "creating " + outdir + "/tracks.m3u ...\n";
        Tree expected;
        std::string everyTrack = "#[Items]\n";
        for (std::size_t j = 0; j < names.size(); ++j) {
            announced += "creating " + outdir + "/" + c.files[j] + " ...\n";
            expected[c.files[j]] = "#[Playlists]\n#<" + names[j] + ">\n" + EntryOfTrack(j);
            everyTrack += EntryOfTrack(j);
        }
        expected["tracks.m3u"] = everyTrack;
        EXPECT_EQ(printed, announced);
        EXPECT_EQ(TreeUnder(outdir), expected);
    }
}

// Where the lists begin belongs to the open database's records, not to the
// handle's address: a copy of the handle writes what the handle writes.
TEST(ExportNames, ACopyOfTheOpenHandleKeepsItsLists) {
    const std::vector<TrackDef> tracks = {{1, {{1, "T1"}, {2, ":1.mp3"}}}};
    OpenedDatabase db(BuildDatabaseOfLists(tracks, {{{"P", {1}}}, {{"P", {1}}}}).Bytes());
    ASSERT_EQ(db.Result(), 0);
    const ItdbDatabase copy = db.Db();
    TempDir tmp;
    Globals quiet(0, 0);
    ASSERT_EQ(SaveiTunesDB(&db.Db(), tmp.File("handle").c_str(), nullptr), 0);
    ItdbDatabase copied = copy;
    ASSERT_EQ(SaveiTunesDB(&copied, tmp.File("copy").c_str(), nullptr), 0);
    const Tree written = TreeUnder(tmp.File("handle"));
    EXPECT_EQ(written.size(), 2u);  // tracks.m3u and the twins' one file
    EXPECT_EQ(TreeUnder(tmp.File("copy")), written);
}

// Records built by hand have no lists: all their playlists are one list.
TEST(ExportNames, RecordsBuiltByHandAreOneList) {
    MemoryDatabase m;
    m.AddPlaylist("P", {});
    m.AddPlaylist("P", {});
    TempDir tmp;
    Globals quiet(0, 0);
    ASSERT_EQ(SaveiTunesDB(m.Db(), tmp.File("out").c_str(), nullptr), 0);
    EXPECT_EQ(
        TreeUnder(tmp.File("out")),
        (Tree{{"tracks.m3u", "#[Items]\n"}, {"P.m3u", "#[Playlists]\n#<P>\n"}, {"P~2.m3u", "#[Playlists]\n#<P>\n"}}));
}

}  // namespace
}  // namespace itdb::test
