// Each track's file found as the database is found: as named first, then
// each component in any case, each directory read once for all tracks.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_system_hooks.h"
#include "support/test_support.h"
#include "track_files.h"

namespace itdb2m3u {
namespace {

namespace fs = std::filesystem;

TEST(TrackFiles, AsNamedFirstThenEachComponentInAnyCase) {
    itdb::test::TempDir dir;
    const fs::path player = dir.Path() / "copy";
    // A copy of a player onto a disk that keeps case, in capitals.
    for (const char *file : {"IPOD_CONTROL/MUSIC/F00/ABCD.MP3", "IPOD_CONTROL/MUSIC/F01/EFGH.M4A",
                             "IPOD_CONTROL/MUSIC/F01/IJKL.MP3", "IPOD_CONTROL/MUSIC/F02/Exact.mp3"}) {
        fs::create_directories((player / file).parent_path());
        std::ofstream(player / file) << file;
    }
    char paths[5][64] = {"/iPod_Control/Music/F00/ABCD.mp3", "/iPod_Control/Music/F01/efgh.m4a",
                         "/iPod_Control/Music/F01/IJKL.mp3", "/IPOD_CONTROL/MUSIC/F02/Exact.mp3",
                         "/iPod_Control/Music/F03/GONE.mp3"};
    ItdbTrack tracks[6] = {};
    for (int i = 0; i < 5; ++i) {
        tracks[i].strings.szPath = paths[i];
        tracks[i].pNext = &tracks[i + 1];
    }
    // The last has no path at all.
    ItdbDatabase db{};
    db.pFirstTrack = &tracks[0];

    const unsigned long before = itdb::test::DirectoryListings();
    const std::vector<std::string> found = FindTrackFiles(db, player.string());
    const std::string upper = (player / "IPOD_CONTROL" / "MUSIC").string();
    EXPECT_EQ(found, (std::vector<std::string>{upper + "/F00/ABCD.MP3", upper + "/F01/EFGH.M4A",
                                               upper + "/F01/IJKL.MP3", "", "", ""}));
    // The player's folder, IPOD_CONTROL, MUSIC, F00 and F01, each once (the
    // track named as it is reads none, the missing F03 none below MUSIC).
    EXPECT_EQ(itdb::test::DirectoryListings() - before, 5u);
}

}  // namespace
}  // namespace itdb2m3u
