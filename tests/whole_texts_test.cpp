// Texts longer than their record's slot: the slot keeps the cut form the
// records have always had, the whole text is kept beside it, and every
// output that writes the text (the scrobbler log, the tables, the library
// XML, #EXTINF lines) writes it whole. Texts of 300 and 1,000 bytes, ASCII
// and two bytes a character, a description cut at its first 512 units, a
// path, and a text that fits, through the store and through an open.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/arena.h"
#include "support/chunk_builder.h"
#include "support/guarded_bytes.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/plist_reader.h"
#include "support/strict_readers.h"
#include "support/test_support.h"
#include "text/text_store.h"
#include "text/whole_texts.h"

namespace itdb::test {
namespace {

std::string Repeat(const std::string &s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kE = "\xC3\xA9";  // two bytes in UTF-8, one unit in UTF-16

struct StoreCase {
    const char *name;
    std::uint32_t type;
    std::string text;   // the chunk's, as UTF-8
    std::string slot;   // what the record's slot keeps
    std::string whole;  // what is kept beside it; empty: nothing
};

void PrintTo(const StoreCase &c, std::ostream *os) { *os << c.name; }

class WholeTextStore : public testing::TestWithParam<StoreCase> {};

TEST_P(WholeTextStore, TheSlotCutsAndTheWholeIsKept) {
    const StoreCase &c = GetParam();
    ChunkBuilder b;
    b.String(c.type, std::string_view(c.text));
    const GuardedBytes guarded(b.Bytes());
    Arena arena;
    ItdbStrings strings{};
    WholeTexts whole;
    ASSERT_EQ(StoreSlotText(arena, &strings, c.type, guarded.Data(), static_cast<std::uint32_t>(b.Size()), 0, &whole),
              0);
    const char *slot = c.type == 1 ? strings.szTitle : c.type == 2 ? strings.szPath : strings.szDescription;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::string(slot), c.slot);
    EXPECT_EQ(std::string(whole.Of(slot)), c.whole.empty() ? c.slot : c.whole);
    EXPECT_EQ(whole.Count(), c.whole.empty() ? 0u : 1u);
    arena.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeTextStore,
    testing::Values(StoreCase{"Ascii300", 1, Repeat("t", 300), Repeat("t", 254), Repeat("t", 300)},
                    StoreCase{"TwoByte1000", 1, Repeat(kE, 500), Repeat(kE, 127), Repeat(kE, 500)},
                    StoreCase{"Ascii1000", 1, Repeat("a", 1000), Repeat("a", 254), Repeat("a", 1000)},
                    // Past the first 512 units the slot has room for, but reads no more.
                    StoreCase{"Description600", 14, Repeat("d", 600), Repeat("d", 512), Repeat("d", 600)},
                    StoreCase{"PathSlashes", 2, Repeat(":d", 350), Repeat("/d", 256), Repeat("/d", 350)},
                    StoreCase{"Fits", 1, Repeat("f", 254), Repeat("f", 254), ""},
                    StoreCase{"DescriptionFits", 14, Repeat("d", 512), Repeat("d", 512), ""}),
    [](const testing::TestParamInfo<StoreCase> &info) { return std::string(info.param.name); });

// A built player: a track whose title is 300 bytes and whose artist is
// 1,000 (two bytes a character), played once since the sync, in a playlist.
TEST(WholeTexts, EveryOutputWritesThemWhole) {
    const std::string title = Repeat("T", 299) + "!";
    const std::string artist = Repeat(kE, 499) + "A!";
    ASSERT_EQ(title.size(), 300u);
    ASSERT_EQ(artist.size(), 1000u);
    const std::string album = Repeat("B", 300), playlist = Repeat("P", 299) + "!";
    PlayerDirectory dir(BuildDatabase({{1, {{1, title}, {4, artist}, {3, album}, {2, ":Music:1.mp3"}}, 60'000}},
                                      {{"Library", {1}, true}, {"Mix", {1}}, {playlist, {1}}}));
    constexpr std::uint32_t kLastPlayed = 2'082'844'800u + 1'700'000'000u;
    dir.Write("Play Counts", PlayCountsFile({{1, kLastPlayed}}));
    ItdbDatabase db{};
    ItdbOpenReport report{};
    ItdbOpenOptions open = OptionsReportingTo(report);
    ASSERT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &open), 0);
    ASSERT_NE(db.pFirstTrack, nullptr);
    // The records keep their slots.
    EXPECT_EQ(std::string(db.pFirstTrack->strings.szTitle), Repeat("T", 254));
    EXPECT_EQ(std::string(db.pFirstTrack->strings.szArtist), Repeat(kE, 127));

    TempDir out;
    const auto exported = [&](int kind, const std::string &name) {
        ItdbExportOptions options{};
        options.size = sizeof options;
        options.kind = kind;
        EXPECT_EQ(ExportiTunesDB(&db, out.File(name).c_str(), "/p", &options), 0);
        return ReadFile(out.File(name));
    };
    const ScrobblerLogResult log = ReadScrobblerLog(exported(ITDB_EXPORT_SCROBBLER_LOG, "log"));
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.plays.size(), 1u);
    EXPECT_EQ(log.plays[0][0], artist);
    EXPECT_EQ(log.plays[0][2], title);
    const CsvResult csv = ReadCsv(exported(ITDB_EXPORT_CSV, "t.csv"));
    ASSERT_EQ(csv.error, "");
    EXPECT_EQ(csv.records[1][2], title);
    EXPECT_EQ(csv.records[1][3], artist);
    const JsonLinesResult json = ReadJsonLines(exported(ITDB_EXPORT_JSON_LINES, "t.jsonl"));
    ASSERT_EQ(json.error, "");
    EXPECT_EQ(json.values[0].Object()[2].second.String(), title);
    EXPECT_EQ(json.values[0].Object()[3].second.String(), artist);
    const PlistResult xml = ReadPlist(exported(ITDB_EXPORT_ITUNES_XML, "l.xml"));
    ASSERT_EQ(xml.error, "");
    const PlistValue &track = xml.value.Find("Tracks")->Dict()[0].second;
    EXPECT_EQ(track.Find("Name")->String(), title);
    EXPECT_EQ(track.Find("Artist")->String(), artist);
    ItdbSaveOptions save{};
    save.size = sizeof save;
    save.format = ITDB_FORMAT_M3U8;
    ASSERT_EQ(SaveiTunesDBEx(&db, out.File("m3u8").c_str(), "/p", &save), 0);
    EXPECT_NE(ReadFile(out.File("m3u8/Mix.m3u8")).find("#EXTINF:60," + artist + " - " + title + "\n"),
              std::string::npos);
    // The plain lists' comment lines and both forms' playlist names too.
    save.format = ITDB_FORMAT_M3U;
    ASSERT_EQ(SaveiTunesDBEx(&db, out.File("m3u").c_str(), "/p", &save), 0);
    EXPECT_NE(ReadFile(out.File("m3u/Mix.m3u"))
                  .find("#title: " + title + "\n#artist: " + artist + "\n#album: " + album + "\n"),
              std::string::npos);
    for (const auto &[folder, heading] : {std::pair<std::string, std::string>{"m3u", "#<" + playlist + ">\n"},
                                          {"m3u8", "#PLAYLIST:" + playlist + "\n"}}) {
        bool found = false;
        for (const auto &entry : std::filesystem::directory_iterator(out.File(folder)))
            found = found || ReadFile(entry.path().string()).find(heading) != std::string::npos;
        EXPECT_TRUE(found) << folder;
    }
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

}  // namespace
}  // namespace itdb::test
