// Writes the fuzzer's seed databases into a directory: small files that
// between them hold every chunk kind, every string type (with and without a
// slot), headers shorter and longer than the records keep, and the string
// chunks the store treats specially.
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/chunk_builder.h"
#include "support/compressed.h"
#include "support/player_files.h"
#include "support/swapped_database.h"

namespace {

using itdb::test::ChunkBuilder;
using itdb::test::PlaylistDef;
using itdb::test::TrackDef;

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<std::uint8_t> raw;
    for (char16_t u : text) {
        raw.push_back(static_cast<std::uint8_t>(u & 0xFF));
        raw.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return raw;
}

// Every chunk kind the walk knows, one it does not, and all three list sets.
ChunkBuilder EveryKind() {
    ChunkBuilder b;
    b.Database();
    b.ListSet(1);
    b.TrackList(2);
    b.Track(1, 30, 0x270, 215400, 192, 44100);
    for (std::uint32_t type = 0; type <= 23; ++type)
        b.String(type, "text " + std::to_string(type) + (type == 2 ? " :Music:F01:A.mp3" : ""));
    for (std::uint32_t type : {50u, 51u, 52u, 53u, 100u}) b.String(type, "smart " + std::to_string(type));
    b.Chunk("mhia", 0x58, 0x58, 1);  // unknown: its string lands in the current track
    b.String(4, "artist after an unknown chunk");
    b.Chunk("xxit", 0x9C, 0x9C, 1);  // a track by its last two characters only
    b.Put32(b.Size() - 0x9C + 16, 2);
    b.String(2, ":iPod_Control:Music:F02:B.m4a");
    b.ListSet(2);
    b.PlaylistList(2);
    b.Playlist(1, 2, true);
    b.String(1, "Library");
    b.PlaylistItem(1, 1);
    b.String(100, "item string");
    b.PlaylistItem(2);
    b.Playlist(1, 1);
    b.String(1, "A B/C");
    b.PlaylistItem(7);  // no such track
    b.ListSet(3);
    b.PlaylistList(1);
    b.Playlist(1, 1);
    b.String(1, "Podcasts");
    b.PlaylistItem(2);
    b.ListSet(9);
    return b;
}

// Headers shorter and longer than the header parts the records keep.
ChunkBuilder OddHeaderLengths() {
    ChunkBuilder b;
    b.Database(0x0B, 0x48);
    for (std::uint32_t length : {0x14u, 0x9Cu, 0xF4u, 0x184u, 0x270u}) {
        b.Track(length, 1, length, 1000, 128, 22050);
        b.String(1, "track");
    }
    for (std::uint32_t length : {0x14u, 0x2Cu, 0x30u, 0x6Cu}) {
        b.Playlist(1, 1, false, length);
        b.String(1, "playlist " + std::to_string(length));
        b.PlaylistItem(0x9C, 0, length < 0x4C ? 0x1C : 0x4C);
    }
    return b;
}

// String chunks the store must treat with care.
ChunkBuilder AwkwardStrings() {
    ChunkBuilder b;
    b.Database();
    b.Track(1, 9);
    const std::vector<std::uint8_t> abc = Utf16Bytes(u"abc");
    b.StringBytes(1, abc, 1);                             // guard word set
    b.StringBytes(3, {abc.data(), 5});                    // odd length
    b.StringBytes(4, {});                                 // total length 40: empty
    b.String(5, std::u16string(u"before\0after", 12));    // zero in the middle
    b.String(6, std::u16string(u"pre\xD83D\xDE00post"));  // a surrogate pair
    b.String(14, std::string(600, 'd'));                  // past 1024 bytes
    b.String(1, std::string(300, 't'));                   // longer than the slot
    b.String(2, "::a::b:");                               // colons to slashes
    b.StringBytes(8, abc, 0, 30);                         // total length below 40
    b.PlaylistItem(1);                                    // before any playlist
    return b;
}

// Playlist names the export must keep inside its directory.
ChunkBuilder HostileNames() {
    const std::vector<TrackDef> tracks = {
        {1, {{1, "One"}, {2, ":Music:one.mp3"}, {4, "Artist"}}, 61000, 320, 48000},
        {2, {{2, ":Music:untitled.mp3"}}, 999, 0, 0},
        {3, {{1, "Not music"}, {2, ":Music:notes.txt"}}, 0, 0, 0},
    };
    std::vector<PlaylistDef> playlists;
    for (const char *name : {"..", ".", "../../x", "/", "My Mix", "tab\there", "new\nline", ""})
        playlists.push_back({std::string(name), {1, 2, 3, 4}, false});
    playlists.push_back({std::nullopt, {1}, false});
    return itdb::test::BuildDatabase(tracks, playlists);
}

// Each database as the fuzzer's inputs hold it: once written as it is and
// once compressed on the way (the mode byte last), and once already
// compressed; the first two also with the trace off.
void WriteSeeds(const std::string &path, const ChunkBuilder &b) {
    std::vector<std::uint8_t> plain = b.Bytes();
    std::vector<std::uint8_t> compressed = itdb::test::Compress(plain);
    auto write = [](const std::string &name, std::vector<std::uint8_t> bytes, std::uint8_t mode) {
        bytes.push_back(mode);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + name);
    };
    write(path + ".itdb", plain, 0);
    write(path + "-compressed-on-open.itdb", plain, 1);
    write(path + "-compressed.itdb", compressed, 0);
    write(path + "-untraced.itdb", plain, 2);
    write(path + "-compressed-on-open-untraced.itdb", plain, 3);
    // The byte-swapped form, plain and compressed.
    write(path + "-swapped.itdb", itdb::test::SwappedDatabase(plain), 0);
    write(path + "-swapped-compressed.itdb", itdb::test::CompressedSwappedDatabase(plain), 0);
}

// A database with the player's own files beside it, as the fuzzer's player
// files mode holds them: the two files' lengths (u16), the Play Counts and
// the On-The-Go bytes, the database, then the mode byte (4; 5 to have the
// database compressed on the way; 6 and 7 the same with the trace off).
void WritePlayerFilesSeeds(const std::string &path, const ChunkBuilder &playCounts, const ChunkBuilder &onTheGo) {
    const ChunkBuilder database = itdb::test::BuildDatabase(
        {{1, {{1, "One"}, {2, ":Music:one.mp3"}}, 1000, 128, 44100}, {2, {{1, "Two"}}}, {3, {{2, ":Music:3.mp3"}}}},
        {{"Library", {1, 2, 3}, true}});
    const std::pair<std::uint8_t, const char *> modes[] = {
        {4, ".itdb"}, {5, "-compressed-on-open.itdb"}, {6, "-untraced.itdb"}, {7, "-compressed-on-open-untraced.itdb"}};
    for (const auto &[mode, suffix] : modes) {
        std::vector<std::uint8_t> bytes;
        for (const ChunkBuilder *file : {&playCounts, &onTheGo}) {
            bytes.push_back(static_cast<std::uint8_t>(file->Size() & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(file->Size() >> 8));
        }
        for (const ChunkBuilder *part : {&playCounts, &onTheGo, &database})
            bytes.insert(bytes.end(), part->Bytes().begin(), part->Bytes().end());
        bytes.push_back(mode);
        const std::string name = path + suffix;
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + name);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        WriteSeeds(dir + "/every-kind", EveryKind());
        WriteSeeds(dir + "/odd-header-lengths", OddHeaderLengths());
        WriteSeeds(dir + "/awkward-strings", AwkwardStrings());
        WriteSeeds(dir + "/hostile-names", HostileNames());
        WriteSeeds(dir + "/empty-lists", itdb::test::BuildDatabase({}, {}));
        ChunkBuilder header;
        header.Database();
        WriteSeeds(dir + "/header-only", header);
        using itdb::test::OnTheGoFile;
        using itdb::test::PlayCountsFile;
        WritePlayerFilesSeeds(dir + "/player-files",
                              PlayCountsFile({{1, 100, 5, 60, 0, 2, 200}, {0}, {3, 0, 0, 0, 0, 0, 300}}),
                              OnTheGoFile({2, 0, 7}));
        WritePlayerFilesSeeds(dir + "/player-files-short-entries", PlayCountsFile({{1}, {2}, {3}}, 0x0C),
                              OnTheGoFile({1, 1}, 0x20, 8));
        WritePlayerFilesSeeds(dir + "/player-files-other-database", PlayCountsFile({{1}, {2}}, 0x10),
                              OnTheGoFile({0}, 0x14, 4, 0xFFFFFFFF));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
