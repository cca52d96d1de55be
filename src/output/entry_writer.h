// Composes the text of the playlist files, headings and track entries, in
// either format, straight into the file being written.
#pragma once

#include <cstddef>
#include <string_view>

#include "itunesdb.h"
#include "output/output_file.h"
#include "output/relative_path.h"
#include "output/save_settings.h"
#include "output/track_paths.h"

namespace itdb {

inline constexpr std::string_view kTracksHeading = "#[Items]\n";
inline constexpr std::string_view kExtendedHeading = "#EXTM3U\n";

class EntryWriter {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    // With relative, each path line is the path relative->To gives for the
    // track's path instead. A track own holds a path for is written with
    // that one, made relative by relative->FromAbsolute when relative is
    // given. relative and own must outlive the writer.
    explicit EntryWriter(const char *prefix, PlaylistFormat format = PlaylistFormat::kM3u,
                         const RelativePaths *relative = nullptr, const TrackPathTable *own = nullptr);

    // One track's entry: in .m3u the eight lines and the empty line after
    // them; in .m3u8 the "#EXTINF" line and the path line.
    void Entry(const ItdbTrack &track, OutputFile &file) const;
    // The first line of the tracks file.
    void TracksHeading(OutputFile &file) const;
    // The heading lines of a playlist file: "#[Playlists]" and "#<name>",
    // or "#EXTM3U" and "#PLAYLIST:name".
    void PlaylistHeading(const char *name, OutputFile &file) const;

private:
    void M3uEntry(const ItdbTrack &track, std::string_view prefix, std::string_view path, OutputFile &file) const;
    void M3u8Entry(const ItdbTrack &track, std::string_view prefix, std::string_view path, OutputFile &file) const;

    TrackPaths paths_;
    PlaylistFormat format_;
};

}  // namespace itdb
