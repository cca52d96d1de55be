// The mhyp and mhip header parts: their field tables and decoders.
#include "chunk_headers/decoders.h"
#include "chunk_headers/fields.h"

namespace itdb {
namespace {

#define PLAYLIST_FIELD(...) ITDB_FIELD(ItdbPlaylistHeader, __VA_ARGS__)
// No row is a kSampleRate, so a little-endian file on a little-endian host has nothing to convert
// here, and with the trace off the decode returns without touching the header.
constexpr Field kPlaylistFields[] = {
    PLAYLIST_FIELD(16, 4, item_count, kU32, "item_count=%lu\n", nullptr),
    PLAYLIST_FIELD(20, 1, is_master, kU8, "is_master=%u\n", nullptr),
    PLAYLIST_FIELD(21, 3, unk, kThreeBytes, "unk=%u%u%u\n", nullptr),
    PLAYLIST_FIELD(24, 4, timestamp, kU32, "timestamp=%lu\n", nullptr),
    PLAYLIST_FIELD(28, 8, playlist_id, kU64, "playlist_id=%llu\n", nullptr),
    PLAYLIST_FIELD(36, 4, unk3, kU32, "unk3=%lu\n", nullptr),
    PLAYLIST_FIELD(40, 2, unk4, kU16, "unk4=%u\n", nullptr),
    PLAYLIST_FIELD(42, 2, podcast_flag, kU16, "podcast_flag=%u\n", nullptr),
    PLAYLIST_FIELD(44, 4, list_sort_order, kU32, "list_sort_order=%lu\n", nullptr),
};
#undef PLAYLIST_FIELD
// The rows end at 44 + 4 = 48, so the struct must be exactly 32 bytes; padding added by the
// compiler would fail the build.
static_assert(field_checks::TilesHeader(kPlaylistFields, sizeof(ItdbPlaylistHeader)));

#define ITEM_FIELD(...) ITDB_FIELD(ItdbPlaylistItemHeader, __VA_ARGS__)
constexpr Field kPlaylistItemFields[] = {
    ITEM_FIELD(16, 4, podcast_grouping_flag, kU32, "podcast_grouping_flag=%lu\n", nullptr),
    ITEM_FIELD(20, 4, group_id, kU32, "group_id=%lu\n", nullptr),
    ITEM_FIELD(24, 4, track_id, kU32, "track_id=%lu\n", nullptr),
    ITEM_FIELD(28, 4, timestamp, kU32, "timestamp=%lu\n", nullptr),
    ITEM_FIELD(32, 4, podcast_grouping_reference, kU32, "podcast_grouping_reference=%lu\n", nullptr),
};
#undef ITEM_FIELD
static_assert(field_checks::TilesHeader(kPlaylistItemFields, sizeof(ItdbPlaylistItemHeader)));

}  // namespace

// headerLength counts from the start of the chunk, prefix included. A header too short for some
// fields is no error: those fields stay as the file has them and the result is still 0.
int DecodePlaylistHeader(ItdbPlaylist *playlist, std::uint32_t headerLength, FileOrder order) {
    if (!playlist) return -1;
    DecodeHeaderPart<kPlaylistFields>(playlist->header, headerLength, order);
    return 0;
}

// With headerLength 28, track_id, which ends at 28, is the last field converted; timestamp would
// end at 32.
int DecodePlaylistItemHeader(ItdbPlaylistItem *item, std::uint32_t headerLength, FileOrder order) {
    if (!item) return -1;
    DecodeHeaderPart<kPlaylistItemFields>(item->header, headerLength, order);
    return 0;
}

}  // namespace itdb
