// itdb2m3u on a shuffle: with no database, --from-files reads its iTunesSD
// (the playlists exported, the files copied under names from their tags,
// the plays to the log and the tables) and says what it read; beside a
// database its iTunesStats adds the plays to the database's tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/shuffle_list.h"
#include "support/chunk_builder.h"
#include "support/cli_runner.h"
#include "support/real_shuffle_tree.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

std::size_t Lines(const std::string &text) {
    std::size_t n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

TEST(CliShuffle, WithoutADatabaseItsListIsTheSource) {
    const RealShuffleTree tree;
    if (!tree.present) GTEST_SKIP() << "../shared/realdb/shuffle/ not found";
    const std::string out = tree.tmp.File("out");
    const std::string copies = tree.tmp.File("copies");
    const std::string log = tree.tmp.File("scrobbler.log");
    const std::string csv = tree.tmp.File("tracks.csv");
    const ProgramResult r = RunCli(
        {"--from-files", "--copy-to", copies, "--scrobbler-log", log, "--tracks", csv, tree.mount.string(), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: read iTunesSD: 13 tracks, 4 playlists; iTunesStats: 13 entries merged\n"),
              std::string::npos)
        << r.err;
    // The four playlists: the master, two podcast lists (the second of the
    // same name gets the export's number) and the audiobooks.
    const Tree written = TreeUnder(out);
    for (const char *file : {"tracks.m3u", "Shuffle.m3u", "Podcasts.m3u", "Audiobooks.m3u"})
        EXPECT_TRUE(written.count(file)) << file;
    EXPECT_EQ(written.size(), 5u);
    const std::string master = ReadFile(out + "/Shuffle.m3u");
    EXPECT_NE(master.find("#title: Song 8\n"), std::string::npos) << master;
    // The copies take their names from the tags.
    const Tree copied = TreeUnder(copies);
    bool named = false;
    for (const auto &[path, contents] : copied) named = named || path.find("Song 6") != std::string::npos;
    EXPECT_TRUE(named) << r.err;
    // Track 6 was played once, at its own time: one play in the log.
    const std::string plays = ReadFile(log);
    EXPECT_NE(plays.find("Song 6"), std::string::npos) << plays;
    EXPECT_EQ(Lines(plays), 4u) << plays;  // three header lines and the play
    const std::string table = ReadFile(csv);
    EXPECT_EQ(Lines(table), 14u) << table;  // the heading and 13 tracks
}

TEST(CliShuffle, BesideADatabaseTheStatsAddItsPlays) {
    const RealShuffleTree tree;
    if (!tree.present) GTEST_SKIP() << "../shared/realdb/shuffle/ not found";
    const fs::path itunes = tree.mount / "iPod_Control" / "iTunes";
    ShuffleList list;
    int error = 0;
    ASSERT_EQ(ReadShuffleList((itunes / "iTunesSD").c_str(), list, error), PlayerFileStatus::kReady);
    std::vector<TrackDef> tracks;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < list.tracks.size(); ++i) {
        std::string path(list.tracks[i].path.begin(), list.tracks[i].path.end());
        for (char &c : path)
            if (c == '/') c = ':';
        tracks.push_back({i + 1, {{1, "Db " + std::to_string(i)}, {4, "A"}, {2, path}}, 200'000});
        ids.push_back(i + 1);
    }
    BuildDatabase(tracks, {{"Library", ids, true}}).WriteTo((itunes / "iTunesDB").string());
    const std::string log = tree.tmp.File("scrobbler.log");
    const ProgramResult r = RunCli({"--scrobbler-log", log, tree.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: iTunesStats: 13 entries merged\n"), std::string::npos) << r.err;
    const std::string plays = ReadFile(log);
    EXPECT_NE(plays.find("Db 6"), std::string::npos) << plays;
}

}  // namespace
}  // namespace itdb::test
