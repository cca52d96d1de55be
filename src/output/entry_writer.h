// Composes the text of the playlist files, headings and track entries,
// straight into the file being written.
#pragma once

#include <cstddef>
#include <string_view>

#include "itunesdb.h"
#include "output/output_file.h"

namespace itdb {

inline constexpr std::string_view kTracksHeading = "#[Items]\n";

class EntryWriter {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    explicit EntryWriter(const char *prefix);

    // The eight lines of one track's entry and the empty line after it.
    void Entry(const ItdbTrack &track, OutputFile &file) const;
    // "#[Playlists]" and the "#<name>" line of a playlist file.
    void PlaylistHeading(const char *name, OutputFile &file) const;

private:
    std::string_view prefix_;
};

}  // namespace itdb
