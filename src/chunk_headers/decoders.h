// Decoders of the record headers. Each converts a header part, copied from
// the file, to host order in place, exactly once, field by field, and
// stops at the first field that the chunk's header does not hold wholly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itunesdb.h"

namespace itdb {

int DecodeDatabaseHeader(ItdbDatabase *db);
int DecodeTrackHeader(ItdbTrack *track, std::uint32_t headerLength);
int DecodePlaylistHeader(ItdbPlaylist *playlist, std::uint32_t headerLength);
int DecodePlaylistItemHeader(ItdbPlaylistItem *item, std::uint32_t headerLength);

// Names for the trace: write a zero-terminated name cut to capacity as
// snprintf does; 0, or -1 for a null buffer.
int GetVersionName(std::uint32_t value, char *buffer, std::size_t capacity);
int GetLanguageName(std::uint32_t value, char *buffer, std::size_t capacity);
int GetFiletypeName(std::uint32_t value, char *buffer, std::size_t capacity);
int GetBitrateTypeName(std::uint32_t value, char *buffer, std::size_t capacity);

}  // namespace itdb
