/*
 * Builds a synthetic music database from a seed: albums, tracks and, unless the shape leaves them
 * out, playlists, nested as chunks inside chunks. One generator is passed by reference through the
 * steps, so adding, dropping or moving a draw changes what the same seed yields from there on.
 * Albums are drawn first, because both the album list and the tracks take their texts from them. A
 * container is opened and its offset kept, its children are appended, and only then is its length
 * patched, inner containers before outer ones. Child counts are written up front and must match
 * what follows.
 */
#include "support/workload.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "itunesdb.h"

namespace itdb::test {
namespace {

// splitmix64: the same numbers from the same seed on every platform, which
// the standard distributions do not promise.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The state advances by a fixed odd step and the result is mixed from a copy, so the mixing
    // never feeds back into the sequence. The sums and products are meant to wrap at 64 bits,
    // which unsigned arithmetic guarantees.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, n).
    std::uint32_t Below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(Next() % n) : 0; }
    // Both ends are included, and lo must not exceed hi. Between(1, 3) is 1 + Below(3), so 1, 2 or
    // 3.
    std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
    // True for p of the 100 equally likely rolls: 0 is never true and 100 always is. It uses up
    // one draw whatever the answer.
    bool Percent(std::uint32_t p) { return Below(100) < p; }
    template <typename T, std::size_t N>
    const T &Pick(const std::array<T, N> &items) {
        return items[Below(static_cast<std::uint32_t>(N))];
    }
    std::uint32_t Word32() { return static_cast<std::uint32_t>(Next()); }

private:
    std::uint64_t state_;
};

// Pick indexes a list by a draw modulo its length, so adding, removing or reordering entries
// changes the texts a given seed produces.
constexpr std::array<std::string_view, 64> kWords = {
    "love",    "night",    "river",   "light",    "dream",    "heart",  "fire",    "road",   "blue",    "summer",
    "winter",  "city",     "gold",    "shadow",   "dance",    "rain",   "moon",    "star",   "ocean",   "wild",
    "silent",  "electric", "morning", "home",     "stone",    "glass",  "echo",    "paper",  "garden",  "crystal",
    "highway", "thunder",  "velvet",  "midnight", "sunrise",  "mirror", "falling", "broken", "golden",  "forever",
    "lonely",  "young",    "secret",  "distant",  "northern", "song",   "machine", "island", "horizon", "memory",
    "signal",  "harbour",  "lantern", "quiet",    "after",    "before", "under",   "over",   "the",     "of",
    "in",      "my",       "your",    "again"};

// The accented letters take two bytes each in UTF-8 but one UTF-16 unit.
constexpr std::array<std::string_view, 16> kAccented = {"café",       "señor",  "über",     "mädchen", "noël", "são",
                                                        "fjörd",      "crème",  "ångström", "garçon",  "niño", "élan",
                                                        "smørrebrød", "façade", "déjà vu",  "łódź"};

// These characters take three bytes each in UTF-8 and one UTF-16 unit. Phrase joins them without
// spaces.
constexpr std::array<std::string_view, 16> kCjk = {"夜",   "東京", "さくら",     "歌", "雨の日", "사랑",
                                                   "바다", "月光", "青い空",     "风", "海辺",   "星空",
                                                   "心",   "서울", "ありがとう", "春"};

// Outside the Basic Multilingual Plane: written as surrogate pairs.
constexpr std::array<std::string_view, 6> kEmoji = {"🎵", "🎸", "🔥", "🌙", "💿", "🎧"};

constexpr std::array<std::string_view, 20> kGenres = {"Rock",
                                                      "Pop",
                                                      "Jazz",
                                                      "Classical",
                                                      "Electronic",
                                                      "Hip-Hop",
                                                      "Folk",
                                                      "Soundtrack",
                                                      "J-Pop",
                                                      "R&B",
                                                      "Chanson",
                                                      "Country",
                                                      "Blues",
                                                      "Ambient",
                                                      "Metal",
                                                      "Reggae",
                                                      "World",
                                                      "Alternative & Punk",
                                                      "Singer/Songwriter",
                                                      "Dance"};

struct FileKind {
    std::uint32_t code;  // four characters, the first in the top byte
    std::string_view extension;
    std::string_view description;
    std::uint32_t percent;  // share of the library
};

constexpr std::array<FileKind, 5> kFileKinds = {{
    {0x4D503320, "mp3", "MPEG audio file", 62},
    {0x4D344120, "m4a", "AAC audio file", 28},
    {0x4D344120, "m4a", "Lossless audio file", 5},
    {0x57415620, "wav", "WAV audio file", 3},
    {0x4D345620, "m4v", "MPEG-4 video file", 2},  // not a music file
}};

// Walks the table, taking each share off the roll until the rest falls inside one. A roll of 93
// leaves 31 after the first entry and 3 after the second, which is below 5, so the third is
// chosen. The shares add up to 100, so a roll of 0 to 99 always lands in the table; keep that sum
// when editing it.
const FileKind &PickKind(Random &rng) {
    std::uint32_t roll = rng.Below(100);
    for (const FileKind &k : kFileKinds) {
        if (roll < k.percent) return k;
        roll -= k.percent;
    }
    // Reached only if the shares add up to less than 100; the first kind then takes the remainder.
    return kFileKinds[0];
}

// Changes a first byte from a to z only. A word such as "élan" starts with a byte outside that
// range and comes back as it was.
std::string Capitalised(std::string_view word) {
    std::string s(word);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// A phrase of whole words: mostly plain ASCII, some accented, some CJK,
// a few with an emoji.
std::string Phrase(Random &rng, std::uint32_t minWords, std::uint32_t maxWords) {
    // One roll sets the character of the whole phrase: 0 to 5 is CJK, 6 to 15 mixes in accented
    // words, 16 to 18 ends with an emoji, and the rest is plain.
    const std::uint32_t flavour = rng.Below(100);
    const std::uint32_t words = rng.Between(minWords, maxWords);
    std::string s;
    for (std::uint32_t i = 0; i < words; ++i) {
        if (flavour < 6) {
            s += rng.Pick(kCjk);
            continue;
        }
        if (i) s += ' ';
        // The test on i comes first in both branches, so the first word is capitalised without
        // spending a draw on it. Later plain words are capitalised half the time, later accented
        // ones never.
        if (flavour < 16 && rng.Percent(40))
            s += i == 0 ? Capitalised(rng.Pick(kAccented)) : std::string(rng.Pick(kAccented));
        else
            s += i == 0 || rng.Percent(50) ? Capitalised(rng.Pick(kWords)) : std::string(rng.Pick(kWords));
    }
    if (flavour >= 16 && flavour < 19) {
        s += ' ';
        s += rng.Pick(kEmoji);
    }
    return s;
}

// Nothing checks for repeats, so two tracks can get the same name.
std::string FileName(Random &rng) {
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < 4; ++i) s += kChars[rng.Below(static_cast<std::uint32_t>(kChars.size()))];
    return s;
}

struct Album {
    std::string title;
    std::string artist;
    std::string albumArtist;  // empty for most
    std::string genre;
    std::uint32_t year;
    std::uint32_t trackCount;
};

// Finishes a container: its total length covers everything appended since.
void CloseChunk(ChunkBuilder &b, std::size_t at) { b.Put32(at + 8, static_cast<std::uint32_t>(b.Size() - at)); }

// The width written follows the type of the header field, so a one-byte field cannot spill over
// its neighbours. The last branch writes four bytes whatever the size, which is why WriteTrack
// stores its 64-bit values with Put64 instead. The header struct's offsets count from byte 16 of
// the chunk.
template <typename Field>
void PutTrackField(ChunkBuilder &b, std::size_t at, std::size_t offsetInHeader, Field value) {
    const std::size_t pos = at + 16 + offsetInHeader;
    if constexpr (sizeof(Field) == 1)
        b.Put8(pos, static_cast<std::uint8_t>(value));
    else if constexpr (sizeof(Field) == 2)
        b.Put16(pos, static_cast<std::uint16_t>(value));
    else
        b.Put32(pos, static_cast<std::uint32_t>(value));
}

// Takes both the offset and the type from the struct member, so a call names the field once and
// the two cannot disagree.
#define ITDB_TRACK_FIELD(b, at, field, value) \
    PutTrackField(b, at, offsetof(ItdbTrackHeader, field), static_cast<decltype(ItdbTrackHeader::field)>(value))

constexpr std::uint32_t kFirstTrackId = 100;
constexpr std::uint32_t kTracksPerAlbum = 11;
// The largest offset added to it is just under 300,000,000 seconds, about nine and a half years,
// and the sum still fits in 32 bits.
constexpr std::uint32_t kDateBase = 0xC8000000u;  // seconds since 1904, in the 2010s

std::vector<Album> MakeAlbums(Random &rng, std::uint32_t tracks) {
    // Rounds up, so a last, partly filled album still gets an entry: 1,000 tracks give 1,010 / 11
    // = 91 albums. No tracks give none.
    std::vector<Album> albums((tracks + kTracksPerAlbum - 1) / kTracksPerAlbum);
    for (Album &a : albums) {
        a.title = Phrase(rng, 1, 5);
        a.artist = Phrase(rng, 1, 3);
        if (rng.Percent(15)) a.albumArtist = Phrase(rng, 1, 3);
        a.genre = std::string(rng.Pick(kGenres));
        a.year = rng.Between(1955, 2023);
        // The nominal size, also for a last album that has fewer tracks in the file.
        a.trackCount = kTracksPerAlbum;
    }
    return albums;
}

void WriteAlbumList(ChunkBuilder &b, const std::vector<Album> &albums) {
    const std::size_t set = b.ListSet(4);
    // The album count goes where other chunks pass their total length, so this chunk must not be
    // given to CloseChunk.
    b.Chunk("mhla", 0x5C, static_cast<std::uint32_t>(albums.size()), 0);
    std::uint32_t albumId = 1;
    for (const Album &a : albums) {
        // Has to agree with the String calls below, where the album artist is written only when
        // there is one.
        const std::uint32_t strings = a.albumArtist.empty() ? 2 : 3;
        // The total length passed here covers the header alone; CloseChunk replaces it once the
        // strings are in place.
        const std::size_t at = b.Chunk("mhia", 0x58, 0x58, strings);
        b.Put32(at + 16, albumId++);
        b.String(200, std::string_view(a.title));
        b.String(201, std::string_view(a.artist));
        if (!a.albumArtist.empty()) b.String(202, std::string_view(a.albumArtist));
        CloseChunk(b, at);
    }
    CloseChunk(b, set);
}

void WriteTrack(ChunkBuilder &b, Random &rng, std::uint32_t index, const Album &album) {
    const FileKind &kind = PickKind(rng);
    const std::string title = Phrase(rng, 1, 7);
    std::string path = ":iPod_Control:Music:F";
    // Adding 100 and cutting the first digit keeps the leading zero: 107 becomes "07". The folders
    // run from F00 to F49.
    path += std::to_string(100 + rng.Below(50)).substr(1);
    path += ':';
    path += FileName(rng);
    path += '.';
    path += kind.extension;
    const bool hasComment = rng.Percent(45);
    const bool hasComposer = rng.Percent(60);
    const std::string comment = hasComment ? Phrase(rng, 2, 18) : std::string();
    const std::string composer = hasComposer ? Phrase(rng, 1, 4) : std::string();
    // Track needs the number of strings before they are written. Six are unconditional below, and
    // each optional text adds one: a track with a composer but no comment or album artist has 7.
    const std::uint32_t strings =
        6 + (hasComment ? 1 : 0) + (hasComposer ? 1 : 0) + (album.albumArtist.empty() ? 0 : 1);

    static constexpr std::array<std::uint32_t, 6> kBitrates = {128, 160, 192, 256, 320, 96};
    // 44100 is listed twice to make it twice as likely as either of the others.
    static constexpr std::array<std::uint32_t, 4> kRates = {44100, 44100, 48000, 32000};
    const std::uint32_t bitrate = rng.Pick(kBitrates);
    const std::uint32_t sampleRate = rng.Pick(kRates);
    const std::uint32_t lengthMs = rng.Between(45'000, 540'000);
    const std::uint32_t id = kFirstTrackId + index;

    const std::size_t at = b.Track(id, strings, 0x270, lengthMs, bitrate, sampleRate);
    ITDB_TRACK_FIELD(b, at, filetype, kind.code);
    ITDB_TRACK_FIELD(b, at, type1, 0);
    ITDB_TRACK_FIELD(b, at, type2, rng.Percent(80) ? 1 : 0);
    ITDB_TRACK_FIELD(b, at, rating, rng.Below(6) * 20);
    ITDB_TRACK_FIELD(b, at, last_mtime, kDateBase + rng.Below(300'000'000));
    // Kilobits per second times milliseconds gives bits, and dividing by 8 gives bytes: 128 for
    // 240,000 ms is 3,840,000.
    ITDB_TRACK_FIELD(b, at, size, static_cast<std::uint32_t>(std::uint64_t{bitrate} * lengthMs / 8));
    // Tracks fill the albums in order, as BuildWorkload picks the album by the same divisor: index
    // 25 is track 4 of the album at index 2.
    ITDB_TRACK_FIELD(b, at, track_number, index % kTracksPerAlbum + 1);
    ITDB_TRACK_FIELD(b, at, total_tracks, album.trackCount);
    ITDB_TRACK_FIELD(b, at, year, album.year);
    ITDB_TRACK_FIELD(b, at, play_count, rng.Below(200));
    ITDB_TRACK_FIELD(b, at, last_played_time, kDateBase + rng.Below(300'000'000));
    ITDB_TRACK_FIELD(b, at, disc_number, 1);
    ITDB_TRACK_FIELD(b, at, total_discs, 1);
    ITDB_TRACK_FIELD(b, at, date_added, kDateBase + rng.Below(300'000'000));
    b.Put64(at + 16 + offsetof(ItdbTrackHeader, dbid), rng.Next());
    ITDB_TRACK_FIELD(b, at, checked, 0);
    // The tempo is drawn only for the tracks that get one, so the number of draws differs from
    // track to track.
    ITDB_TRACK_FIELD(b, at, BPM, rng.Percent(30) ? rng.Between(60, 180) : 0);
    ITDB_TRACK_FIELD(b, at, sample_rate2, 0x472C4400);  // 44100.0f
    b.Put64(at + 16 + offsetof(ItdbTrackHeader, dbid2), rng.Next());
    // Widened before multiplying, because 540,000 ms at 48,000 Hz is 25,920,000,000 before the
    // division and would overflow 32 bits.
    b.Put64(at + 16 + offsetof(ItdbTrackHeader, sample_count), std::uint64_t{lengthMs} * sampleRate / 1000);
    ITDB_TRACK_FIELD(b, at, media_type, kind.extension == "m4v" ? 2 : 1);

    b.String(1, std::string_view(title));
    b.String(4, std::string_view(album.artist));
    b.String(3, std::string_view(album.title));
    b.String(5, std::string_view(album.genre));
    b.String(6, kind.description);
    if (hasComment) b.String(8, std::string_view(comment));
    if (hasComposer) b.String(12, std::string_view(composer));
    if (!album.albumArtist.empty()) b.String(22, std::string_view(album.albumArtist));
    b.String(2, std::string_view(path));
    CloseChunk(b, at);
}

// The playlist view settings that follow a playlist's name: 648 bytes
// whose contents the library skips.
void WriteViewSettings(ChunkBuilder &b) {
    // The first 16 bytes of the 648 are the chunk's leading words, so the body supplies the other
    // 632. The length is fixed, and nothing needs closing afterwards.
    static const std::vector<std::uint8_t> kBody(648 - 16, 0);
    const std::size_t at = b.Chunk("mhod", 24, 648, 100, kBody);
    b.Put32(at + 44, 0x00010001);
}

// The caller's groupId is advanced on each call, so numbers do not repeat between the playlists of
// one list.
void WriteItem(ChunkBuilder &b, Random &rng, std::uint32_t trackId, std::uint32_t position, std::uint32_t &groupId) {
    const std::size_t at = b.PlaylistItem(trackId, 1, 0x4C);
    b.Put32(at + 20, groupId++);
    b.Put32(at + 28, kDateBase + rng.Below(300'000'000));
    // The item's position: a 44-byte mhod of type 100.
    static const std::vector<std::uint8_t> kBody(44 - 16, 0);
    const std::size_t pos = b.Chunk("mhod", 24, 44, 100, kBody);
    // Byte 24 is the first one after the 24-byte header.
    b.Put32(pos + 24, position);
    CloseChunk(b, at);
}

// Writes the header and the two chunks that follow it, the name and the view settings, and leaves
// the playlist open. The caller must append exactly the promised number of items and then patch
// the length at the returned offset.
std::size_t WritePlaylistHeader(ChunkBuilder &b, Random &rng, std::uint32_t items, bool master,
                                const std::string &name) {
    const std::size_t at = b.Playlist(2, items, master, 0xB8);
    b.Put32(at + 24, kDateBase + rng.Below(300'000'000));
    b.Put64(at + 28, rng.Next());
    b.String(1, std::string_view(name));
    WriteViewSettings(b);
    return at;
}

// One playlist list, appended as a whole so it can be written twice.
std::vector<std::uint8_t> PlaylistList(const WorkloadShape &shape, Random &rng, const std::string &libraryName) {
    ChunkBuilder b;
    // One more than the named playlists, for the master.
    b.PlaylistList(shape.playlists + 1);
    std::uint32_t groupId = 1;

    const std::size_t master = WritePlaylistHeader(b, rng, shape.tracks, true, libraryName);
    // The master lists each track once in file order, with positions counted from 1.
    for (std::uint32_t i = 0; i < shape.tracks; ++i) WriteItem(b, rng, kFirstTrackId + i, i + 1, groupId);
    b.Put32(master + 8, static_cast<std::uint32_t>(b.Size() - master));

    for (std::uint32_t p = 0; p < shape.playlists; ++p) {
        // Names are unique so that every playlist has a file of its own;
        // some hold a space, a slash or CJK as users name them.
        std::string name = Phrase(rng, 1, 3);
        if (rng.Percent(10)) {
            name += " / ";
            name += Phrase(rng, 1, 1);
        }
        // The closing number is what keeps names apart when two phrases come out alike.
        name += ' ';
        name += std::to_string(p + 1);
        const std::size_t at = WritePlaylistHeader(b, rng, shape.itemsPerPlaylist, false, name);
        // Tracks are drawn independently, so one can appear several times in a playlist.
        for (std::uint32_t i = 0; i < shape.itemsPerPlaylist; ++i)
            WriteItem(b, rng, kFirstTrackId + rng.Below(shape.tracks), i + 1, groupId);
        b.Put32(at + 8, static_cast<std::uint32_t>(b.Size() - at));
    }
    return b.Bytes();
}

}  // namespace

WorkloadShape ShapeForTracks(std::uint32_t tracks, std::uint64_t seed) {
    WorkloadShape shape;
    shape.tracks = tracks;
    shape.playlists = 50;
    // Integer division: 1,049 tracks give 20 items, and fewer than 50 tracks give empty playlists.
    shape.itemsPerPlaylist = tracks / 50;
    shape.seed = seed;
    return shape;
}

// Must be kept in step with BuildWorkload. The default shape gives 2 * 51 = 102 playlists and 2 *
// (1,000 + 50 * 20) = 4,000 items; without playlists both stay zero.
WorkloadCounts CountsOf(const WorkloadShape &shape) {
    WorkloadCounts c;
    c.tracks = shape.tracks;
    if (shape.withPlaylists) {
        c.playlists = 2 * (std::uint64_t{shape.playlists} + 1);
        c.items = 2 * (std::uint64_t{shape.tracks} + std::uint64_t{shape.playlists} * shape.itemsPerPlaylist);
    }
    return c;
}

// Playlists are drawn last, so the same seed and track count give the same albums and tracks with
// or without them.
ChunkBuilder BuildWorkload(const WorkloadShape &shape) {
    Random rng(shape.seed);
    const std::vector<Album> albums = MakeAlbums(rng, shape.tracks);

    ChunkBuilder b;
    const std::size_t db = b.Database(0x19, 0xF4);
    b.Put32(db + 20, shape.withPlaylists ? 4 : 2);  // list sets that follow
    b.Put64(db + 24, rng.Next());
    b.Put16(db + 70, 0x6E65);  // "en"

    WriteAlbumList(b, albums);

    const std::size_t tracks = b.ListSet(1);
    b.TrackList(shape.tracks);
    // The last index, tracks - 1, still falls inside the rounded-up album vector.
    for (std::uint32_t i = 0; i < shape.tracks; ++i) WriteTrack(b, rng, i, albums[i / kTracksPerAlbum]);
    CloseChunk(b, tracks);

    if (shape.withPlaylists) {
        // Built once and appended twice. A second call would go on drawing from the generator and
        // give a different list.
        const std::vector<std::uint8_t> list = PlaylistList(shape, rng, "Library");
        for (std::uint32_t type : {3u, 2u}) {
            const std::size_t set = b.ListSet(type);
            b.Append(list);
            CloseChunk(b, set);
        }
    }
    // Closed last, so that its length takes in every list set.
    CloseChunk(b, db);
    return b;
}

}  // namespace itdb::test
