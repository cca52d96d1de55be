// Decoders of the record headers. Each converts a header part, copied from
// the file, to host order in place, exactly once, field by field, and
// stops at the first field that the chunk's header does not hold wholly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/little_endian.h"
#include "itunesdb.h"

namespace itdb {

// Each of a file in order; the forms without it, of a little-endian one.
int DecodeDatabaseHeader(ItdbDatabase *db, FileOrder order);
int DecodeTrackHeader(ItdbTrack *track, std::uint32_t headerLength, FileOrder order);
int DecodePlaylistHeader(ItdbPlaylist *playlist, std::uint32_t headerLength, FileOrder order);
int DecodePlaylistItemHeader(ItdbPlaylistItem *item, std::uint32_t headerLength, FileOrder order);
inline int DecodeDatabaseHeader(ItdbDatabase *db) { return DecodeDatabaseHeader(db, FileOrder::kLittleEndian); }
inline int DecodeTrackHeader(ItdbTrack *track, std::uint32_t headerLength) {
    return DecodeTrackHeader(track, headerLength, FileOrder::kLittleEndian);
}
inline int DecodePlaylistHeader(ItdbPlaylist *playlist, std::uint32_t headerLength) {
    return DecodePlaylistHeader(playlist, headerLength, FileOrder::kLittleEndian);
}
inline int DecodePlaylistItemHeader(ItdbPlaylistItem *item, std::uint32_t headerLength) {
    return DecodePlaylistItemHeader(item, headerLength, FileOrder::kLittleEndian);
}

// Names for the trace: write a zero-terminated name cut to capacity as
// snprintf does; 0, or -1 for a null buffer.
int GetVersionName(std::uint32_t value, char *buffer, std::size_t capacity);
int GetLanguageName(std::uint32_t value, char *buffer, std::size_t capacity);
int GetFiletypeName(std::uint32_t value, char *buffer, std::size_t capacity);
int GetBitrateTypeName(std::uint32_t value, char *buffer, std::size_t capacity);

}  // namespace itdb
