/*
 * Copies the real shuffle files into a temporary player tree, reads the copied list's source with
 * ReadShuffleList, and puts a silent file, tagged by its index, at each track's path.
 */
#include "support/real_shuffle_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "player/shuffle_list.h"
#include "support/media_files.h"

namespace itdb::test {

namespace fs = std::filesystem;

RealShuffleTree::RealShuffleTree() {
    const std::string sd = RealDatabase("shuffle/meng89-3g4g/iTunesSD");
    const std::string stats = RealDatabase("shuffle/meng89-3g4g/iTunesStats");
    if (sd.empty() || stats.empty()) return;
    present = true;
    const fs::path itunes = mount / "iPod_Control" / "iTunes";
    fs::create_directories(itunes);
    fs::copy_file(sd, itunes / "iTunesSD");
    fs::copy_file(stats, itunes / "iTunesStats");
    ShuffleList list;
    int error = 0;
    EXPECT_EQ(ReadShuffleList(sd.c_str(), list, error), PlayerFileStatus::kReady);
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
        const std::string path(list.tracks[i].path.begin(), list.tracks[i].path.end());
        // Joined as strings: with operator/ a path that starts with "/" would replace mount
        // instead of going below it.
        const fs::path file = mount.string() + path;
        fs::create_directories(file.parent_path());
        const std::string ext = file.extension().string();
        // The extension is compared as written, in small letters; whatever matches none becomes
        // AAC.
        const MediaFormat format = ext == ".mp3"   ? MediaFormat::kMp3
                                   : ext == ".wav" ? MediaFormat::kWav
                                   : ext == ".aif" ? MediaFormat::kAiff
                                                   : MediaFormat::kAac;
        WriteSilentMedia(file.string(), format);
        MediaTags tags;
        tags.title = "Song " + std::to_string(i);
        // Artists repeat every three tracks: 0, 3 and 6 share "Artist 0".
        tags.artist = "Artist " + std::to_string(i % 3);
        tags.album = "Album";
        EXPECT_TRUE(TagMedia(file.string(), tags)) << file;
    }
}

}  // namespace itdb::test
