// The track index in the host's table: one entry per track, the track's id
// in decimal as the key and the record's address in decimal as the value.
// The walk enters tracks and the export finds them, both through here.
#pragma once

#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// Room for any 64-bit number in decimal and its terminating zero.
inline constexpr std::size_t kIndexTextCapacity = 24;

using IndexText = char[kIndexTextCapacity];

// The capacity the table is asked for when an open makes it; the host's
// table grows past it.
inline constexpr int kIndexCapacity = 1024;

// The key under which the track with this id is entered.
void IndexKey(IndexText &key, std::uint32_t trackId);

// Enters track under its id in the table phItemSet holds: 0, or -1 when
// the table did not take the entry.
int EnterInIndex(const ItdbTrack *track);

// The record a value text names: null when the text is not a whole
// unsigned decimal number, or is zero.
const ItdbTrack *TrackFromIndexValue(const char *value);

// The track entered under trackId; null when there is no table, the id is
// not there or its value names no record.
const ItdbTrack *FindInIndex(std::uint32_t trackId);

}  // namespace itdb
