// Every track as a row of a table, CSV or JSON Lines: its texts, numbers,
// counts (merged, and what the player added since the last sync), rating
// and times, in one fixed set of columns.
#pragma once

#include <array>
#include <string_view>

#include "common/working_allocator.h"
#include "itunesdb.h"
#include "output/output_file.h"
#include "output/track_paths.h"

namespace itdb {

enum class TableFormat { kCsv, kJsonLines };

// The columns in their order: CSV's heading row, JSON's keys.
inline constexpr std::array<std::string_view, 26> kTableColumns = {"id",           "path",
                                                                   "title",        "artist",
                                                                   "album",        "album_artist",
                                                                   "genre",        "composer",
                                                                   "track_number", "disc_number",
                                                                   "year",         "length_ms",
                                                                   "bitrate",      "sample_rate",
                                                                   "size",         "compilation",
                                                                   "rating",       "stars",
                                                                   "play_count",   "plays_since_sync",
                                                                   "skip_count",   "skips_since_sync",
                                                                   "last_played",  "last_skipped",
                                                                   "date_added",   "bookmark_ms"};

class TrackTable {
public:
    // paths must outlive the table.
    TrackTable(TableFormat format, const TrackPaths &paths) : format_(format), paths_(paths) {}

    // CSV's heading row; JSON Lines has none.
    void Heading(OutputFile &file) const;
    // One track's row; sinceSync what the player's files added to it.
    // Throws std::bad_alloc.
    void Row(const ItdbTrack &track, const ItdbSinceSync &sinceSync, OutputFile &file);

private:
    TableFormat format_;
    const TrackPaths &paths_;
    WorkingString path_;     // the row's path, joined
    WorkingString scratch_;  // what composing it needs
};

}  // namespace itdb
