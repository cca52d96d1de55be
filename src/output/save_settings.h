// What a save with options asks for, checked once before anything is
// written: the playlist format, how the track paths are written, and
// whether the master playlist gets a file.
#pragma once

#include <cstddef>

#include "itunesdb.h"

namespace itdb {

enum class PlaylistFormat { kM3u, kM3u8 };

// How track paths are written, as the options of a save and of an export
// give it: the paths member, the prefix, and the host's table of its own
// paths.
struct TrackPathSettings {
    bool relativePaths = false;  // else the prefix joined with the track's path
    // The host's own path for some tracks, by track-list place (see
    // track_path_table.h); none when trackPathCount is 0.
    const char *const *trackPaths = nullptr;
    std::size_t trackPathCount = 0;
};

struct SaveSettings : TrackPathSettings {
    PlaylistFormat format = PlaylistFormat::kM3u;
    bool skipMaster = false;
    // Where to say what the save did; may be null.
    ItdbSaveReport *report = nullptr;

    // The file name's ending: ".m3u" or ".m3u8".
    const char *Extension() const { return format == PlaylistFormat::kM3u8 ? ".m3u8" : ".m3u"; }
};

// Takes those members of the options of call ("save", "export") into
// settings' own part of them, leaving the rest as it was; false,
// logged, for a paths value out of range, and, when the file written
// holds paths (writesPaths), for relative paths without an absolute prefix
// or with a relative entry in the table, or a count without a table.
bool TakeTrackPathSettings(const char *call, int paths, const char *prefix, const char *const *trackPaths,
                           std::size_t trackPathCount, bool writesPaths, TrackPathSettings &settings);

// The settings options asks for (NULL: the defaults, which are what
// SaveiTunesDB does). False, with a log line naming what is wrong, when
// the options are refused: an impossible size, a member this library does
// not know, a value out of range, or relative paths without an absolute
// prefix to compute them from.
bool TakeSaveSettings(const ItdbSaveOptions *options, const char *prefix, SaveSettings &settings);

}  // namespace itdb
