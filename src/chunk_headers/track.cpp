// The mhit header part: its field table, decoder and the names of its
// coded values.
#include "chunk_headers/decoders.h"
#include "chunk_headers/fields.h"
#include "chunk_headers/names.h"

namespace itdb {
namespace {

// Any non-zero value reads as on. The name goes only to the trace; the stored flag is left as it
// was.
int NameCompilation(std::uint32_t value, char *buffer, std::size_t capacity) {
    return WriteName(value != 0 ? "on" : "off", buffer, capacity);
}

// Tells zero from non-zero alone: 1 and 65535 in unk9 give the same name.
int NameCompression(std::uint32_t value, char *buffer, std::size_t capacity) {
    return WriteName(value != 0 ? "compressed format" : "uncompressed format", buffer, capacity);
}

// Puts the struct's name in front so that each row is checked against its member while compiling:
// dbid at chunk offset 112 must lie 96 bytes into ItdbTrackHeader and be 8 bytes wide. Moving or
// resizing a member means changing its row too.
#define TRACK_FIELD(...) ITDB_FIELD(ItdbTrackHeader, __VA_ARGS__)
constexpr Field kTrackFields[] = {
    TRACK_FIELD(16, 4, id, kU32, "id=%lu\n", nullptr),
    TRACK_FIELD(20, 4, visible, kU32, "visible=%lu\n", nullptr),
    TRACK_FIELD(24, 4, filetype, kU32, "filetype=%08lX (%s)\n", GetFiletypeName),
    TRACK_FIELD(28, 1, type1, kU8, "type1=%u (%s)\n", GetBitrateTypeName),
    TRACK_FIELD(29, 1, type2, kU8, "type2=%u (%s)\n", GetBitrateTypeName),
    TRACK_FIELD(30, 1, compilation_flag, kU8, "compilation_flag=%u (%s)\n", NameCompilation),
    TRACK_FIELD(31, 1, rating, kU8, "rating=%u\n", nullptr),
    TRACK_FIELD(32, 4, last_mtime, kU32, "last_mtime=%lu\n", nullptr),
    TRACK_FIELD(36, 4, size, kU32, "size=%lu (bytes)\n", nullptr),
    TRACK_FIELD(40, 4, length, kU32, "length=%lu (milliseconds)\n", nullptr),
    TRACK_FIELD(44, 4, track_number, kU32, "track_number=%lu\n", nullptr),
    TRACK_FIELD(48, 4, total_tracks, kU32, "total_tracks=%lu\n", nullptr),
    TRACK_FIELD(52, 4, year, kU32, "year=%lu\n", nullptr),
    TRACK_FIELD(56, 4, bitrate, kU32, "bitrate=%lu (Kb)\n", nullptr),
    TRACK_FIELD(60, 4, sample_rate, kSampleRate, "sample_rate=%lu (Hz)\n", nullptr),
    TRACK_FIELD(64, 4, volume, kU32, "volume=%lu\n", nullptr),
    TRACK_FIELD(68, 4, start_time, kU32, "start_time=%lu\n", nullptr),
    TRACK_FIELD(72, 4, stop_time, kU32, "stop_time=%lu\n", nullptr),
    TRACK_FIELD(76, 4, soundcheck, kU32, "soundcheck=%lu\n", nullptr),
    TRACK_FIELD(80, 4, play_count, kU32, "play_count=%lu\n", nullptr),
    TRACK_FIELD(84, 4, play_count2, kU32, "play_count2=%lu\n", nullptr),
    TRACK_FIELD(88, 4, last_played_time, kU32, "last_played_time=%lu\n", nullptr),
    TRACK_FIELD(92, 4, disc_number, kU32, "disc_number=%lu\n", nullptr),
    TRACK_FIELD(96, 4, total_discs, kU32, "total_discs=%lu\n", nullptr),
    TRACK_FIELD(100, 4, userid, kU32, "userid=%lu\n", nullptr),
    TRACK_FIELD(104, 4, date_added, kU32, "date_added=%lu\n", nullptr),
    TRACK_FIELD(108, 4, bookmark_time, kU32, "bookmark_time=%lu\n", nullptr),
    TRACK_FIELD(112, 8, dbid, kU64, "dbid=%llu\n", nullptr),
    TRACK_FIELD(120, 1, checked, kU8, "checked=%u\n", nullptr),
    TRACK_FIELD(121, 1, application_rating, kU8, "application_rating=%u\n", nullptr),
    TRACK_FIELD(122, 2, BPM, kU16, "BPM=%u\n", nullptr),
    TRACK_FIELD(124, 2, artwork_count, kU16, "artwork_count=%u\n", nullptr),
    TRACK_FIELD(126, 2, unk9, kU16, "unk9=%u (%s)\n", NameCompression),
    TRACK_FIELD(128, 4, artwork_size, kU32, "artwork_size=%lu\n", nullptr),
    TRACK_FIELD(132, 4, unk11, kU32, "unk11=%lu\n", nullptr),
    TRACK_FIELD(136, 4, sample_rate2, kU32, "sample_rate2=%lu (IEEE 32 bit floating format)\n", nullptr),
    TRACK_FIELD(140, 4, date_released, kU32, "date_released=%lu\n", nullptr),
    TRACK_FIELD(144, 2, unk14_1, kU16, "unk14_1=%u\n", nullptr),
    TRACK_FIELD(146, 2, unk14_2, kU16, "unk14_2=%u\n", nullptr),
    TRACK_FIELD(148, 4, unk15, kU32, "unk15=%lu\n", nullptr),
    TRACK_FIELD(152, 4, unk16, kU32, "unk16=%lu\n", nullptr),
    TRACK_FIELD(156, 4, skip_count, kU32, "skip_count=%lu\n", nullptr),
    TRACK_FIELD(160, 4, last_skipped, kU32, "last_skipped=%lu\n", nullptr),
    TRACK_FIELD(164, 1, has_artwork, kU8, "has_artwork=%u\n", nullptr),
    TRACK_FIELD(165, 1, skip_when_shuffling, kU8, "skip_when_shuffling=%u\n", nullptr),
    TRACK_FIELD(166, 1, remember_playback_position, kU8, "remember_playback_position=%u\n", nullptr),
    TRACK_FIELD(167, 1, flag4, kU8, "flag4=%u\n", nullptr),
    TRACK_FIELD(168, 8, dbid2, kU64, "dbid2=%llu\n", nullptr),
    TRACK_FIELD(176, 1, lyrics_flag, kU8, "lyrics_flag=%u\n", nullptr),
    TRACK_FIELD(177, 1, movie_file_flag, kU8, "movie_file_flag=%u\n", nullptr),
    TRACK_FIELD(178, 1, played_mark, kU8, "played_mark=%u\n", nullptr),
    TRACK_FIELD(179, 1, unk18, kU8, "unk18=%u\n", nullptr),
    TRACK_FIELD(180, 4, unk21, kU32, "unk21=%lu\n", nullptr),
    TRACK_FIELD(184, 4, pregap, kI32, "pregap=%ld\n", nullptr),
    TRACK_FIELD(188, 8, sample_count, kU64, "sample_count=%llu\n", nullptr),
    TRACK_FIELD(196, 4, unk25, kU32, "unk25=%lu\n", nullptr),
    TRACK_FIELD(200, 4, postgap, kU32, "postgap=%lu\n", nullptr),
    TRACK_FIELD(204, 4, unk27, kU32, "unk27=%lu\n", nullptr),
    TRACK_FIELD(208, 4, media_type, kU32, "media_type=%lu\n", nullptr),
    TRACK_FIELD(212, 4, season_number, kU32, "season_number=%lu\n", nullptr),
    TRACK_FIELD(216, 4, episode_number, kU32, "episode_number=%lu\n", nullptr),
    TRACK_FIELD(220, 4, unk31, kU32, "unk31=%lu\n", nullptr),
    TRACK_FIELD(224, 4, unk32, kU32, "unk32=%lu\n", nullptr),
    TRACK_FIELD(228, 4, unk33, kU32, "unk33=%lu\n", nullptr),
    TRACK_FIELD(232, 4, unk34, kU32, "unk34=%lu\n", nullptr),
    TRACK_FIELD(236, 4, unk35, kU32, "unk35=%lu\n", nullptr),
    TRACK_FIELD(240, 4, unk36, kU32, "unk36=%lu\n", nullptr),
    TRACK_FIELD(244, 4, unk37, kU32, "unk37=%lu\n", nullptr),
    TRACK_FIELD(248, 4, gaplessData, kU32, "gaplessData=%lu\n", nullptr),
    TRACK_FIELD(252, 4, unk38, kU32, "unk38=%lu\n", nullptr),
    TRACK_FIELD(256, 2, gaplessTrackFlag, kU16, "gaplessTrackFlag=%u\n", nullptr),
    TRACK_FIELD(258, 2, gaplessAlbumFlag, kU16, "gaplessAlbumFlag=%u\n", nullptr),
};
#undef TRACK_FIELD
// The last row ends at 258 + 2 = 260, so the struct must be 260 - 16 = 244 bytes. A gap, an
// overlap or a swapped pair of rows also fails the build; the early stop in DecodeFields relies on
// that ascending order.
static_assert(field_checks::TilesHeader(kTrackFields, sizeof(ItdbTrackHeader)));

}  // namespace

// Call it once per copied header: a second call would shift sample_rate again and lose it. With
// headerLength 156, unk16 is the last field converted, since skip_count would end at 160; a length
// below 64 leaves sample_rate unshifted. Both cases return 0; -1 means only a null track.
int DecodeTrackHeader(ItdbTrack *track, std::uint32_t headerLength, FileOrder order) {
    if (!track) return -1;
    DecodeHeaderPart<kTrackFields>(track->header, headerLength, order);
    return 0;
}

int GetFiletypeName(std::uint32_t value, char *buffer, std::size_t capacity) {
    // Zero would make an empty name, so it gets the shared text instead.
    if (value == 0) return WriteName(kUnknownName, buffer, capacity);
    // A four-character code, its first character in the top byte; a zero
    // byte ends the text early.
    char code[5] = {};
    // value is a host-order number by now, so shifts of 24, 16, 8 and 0 take the characters in the
    // same order on every host: 0x4D503320 gives M, P, 3 and a space. The cast keeps the low byte;
    // code[4] stays zero and ends the text for WriteName's strlen.
    for (int i = 0; i < 4; ++i) code[i] = static_cast<char>(value >> (24 - 8 * i));
    return WriteName(code, buffer, capacity);
}

// Serves type1 and type2, each named from its own byte. A value other than 0 and 1 is no error: 2
// traces as Unknown and still returns 0; -1 comes only from a null buffer.
int GetBitrateTypeName(std::uint32_t value, char *buffer, std::size_t capacity) {
    switch (value) {
        case 0: return WriteName("CBR", buffer, capacity);
        case 1: return WriteName("VBR", buffer, capacity);
        default: return WriteName(kUnknownName, buffer, capacity);
    }
}

}  // namespace itdb
