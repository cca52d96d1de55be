// Writes the sample database shipped in examples/: a few tracks with their
// texts and two playlists besides the master list.
#include <cstdio>
#include <exception>

#include "support/chunk_builder.h"

// Exits with 2 on wrong usage and with 1 when building or writing throws, so a calling script can
// tell the two apart.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    using itdb::test::PlaylistDef;
    using itdb::test::TrackDef;
    // The number before each text is its string type, and type 2 paths use colons as separators.
    // The titles cover one-, two- and three-byte UTF-8 characters. The last track has no artist,
    // album or genre and a .txt path, which exercises missing texts and the music-file test.
    const std::vector<TrackDef> tracks = {
        {101,
         {{1, "Night Drive"},
          {2, ":iPod_Control:Music:F01:ABCD.mp3"},
          {3, "Samples"},
          {4, "The Examples"},
          {5, "Jazz"},
          {6, "MPEG audio file"}},
         215400,
         192,
         44100},
        {102,
         {{1, "Morning Light"},
          {2, ":iPod_Control:Music:F02:EFGH.m4a"},
          {3, "Samples"},
          {4, "The Examples"},
          {5, "Jazz"},
          {6, "AAC audio file"}},
         187000,
         256,
         44100},
        {103,
         {{1, "Café Olé"},
          {2, ":iPod_Control:Music:F03:IJKL.mp3"},
          {3, "Voyages"},
          {4, "Zoë"},
          {5, "Chanson"},
          {8, "accented text"}},
         243500,
         160,
         48000},
        {104,
         {{1, "夜の歌"}, {2, ":iPod_Control:Music:F04:MNOP.mp3"}, {3, "東京"}, {4, "歌手"}, {5, "J-Pop"}},
         199900,
         128,
         44100},
        {105, {{1, "Voice Memo"}, {2, ":iPod_Control:Music:F05:QRST.txt"}}, 60000, 64, 22050},
    };
    // Items refer to the track ids above. "Quiet/Late" has a slash that cannot stay in a file
    // name, and lists its tracks out of id order.
    const std::vector<PlaylistDef> playlists = {
        {"Sample Library", {101, 102, 103, 104, 105}, true},
        {"Road Trip", {101, 103}, false},
        {"Quiet/Late", {104, 102}, false},
    };
    try {
        itdb::test::BuildDatabase(tracks, playlists).WriteTo(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
