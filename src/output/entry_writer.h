// Composes the text of the playlist files: headings and track entries, in
// either format. A track's entry is the same bytes in every file that
// lists it (every file lies in the one output directory, relative paths
// included), so the writer keeps each entry it composes for as long as it
// lives.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "itunesdb.h"
#include "output/relative_path.h"
#include "output/save_settings.h"

namespace itdb {

inline constexpr std::string_view kTracksHeading = "#[Items]\n";
inline constexpr std::string_view kExtendedHeading = "#EXTM3U\n";

class EntryWriter {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    // With relative, each path line is the path relative->To gives for the
    // track's path instead (relative must outlive the writer).
    explicit EntryWriter(const char *prefix, PlaylistFormat format = PlaylistFormat::kM3u,
                         const RelativePaths *relative = nullptr);

    // One track's entry, composed now: in .m3u the eight lines and the
    // empty line after them; in .m3u8 the "#EXTINF" line and the path
    // line. The view stays valid as long as the writer.
    std::string_view Entry(const ItdbTrack &track);
    // The first line of the tracks file.
    std::string_view TracksHeading() const {
        return format_ == PlaylistFormat::kM3u8 ? kExtendedHeading : kTracksHeading;
    }
    // The heading lines of a playlist file: "#[Playlists]" and "#<name>",
    // or "#EXTM3U" and "#PLAYLIST:name". The view stays valid until the
    // next call.
    std::string_view PlaylistHeading(const char *name);

private:
    // Room for at least size bytes at next_.
    void Reserve(std::size_t size);
    std::string_view CommentEntry(const ItdbTrack &track, std::string_view prefix, std::string_view path);
    std::string_view ExtendedEntry(const ItdbTrack &track, std::string_view prefix, std::string_view path);

    std::string_view prefix_;
    PlaylistFormat format_;
    const RelativePaths *relative_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *next_ = nullptr;
    std::size_t left_ = 0;
    std::string heading_;
};

}  // namespace itdb
