/*
 * Builds a player's tree around a copy of the sample database, with predictable bytes at each
 * music path.
 */
#include "support/sample_player.h"

#include <filesystem>
#include <fstream>

namespace itdb::test {

namespace fs = std::filesystem;

const std::vector<std::string> kSampleMusic = {"/iPod_Control/Music/F01/ABCD.mp3", "/iPod_Control/Music/F02/EFGH.m4a",
                                               "/iPod_Control/Music/F03/IJKL.mp3", "/iPod_Control/Music/F04/MNOP.mp3"};

std::string MakePlayer(const std::string &mount, const std::vector<std::size_t> &sizes) {
    fs::create_directories(mount + "/iPod_Control/iTunes");
    // copy_file throws when the target exists, so each call needs a fresh mount.
    fs::copy_file(ITDB_SOURCE_DIR "/examples/sample.itdb", mount + "/iPod_Control/iTunes/iTunesDB");
    for (std::size_t i = 0; i < kSampleMusic.size(); ++i) {
        const std::string path = mount + kSampleMusic[i];
        fs::create_directories(fs::path(path).parent_path());
        // sizes may be shorter than kSampleMusic; the tracks beyond it get empty files.
        std::string bytes(i < sizes.size() ? sizes[i] : 0, '\0');
        // Adding i sets files apart: 0, 7, 14 against 1, 8, 15.
        for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 7 + i) % 251);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return mount;
}

}  // namespace itdb::test
