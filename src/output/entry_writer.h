// Composes the text of the playlist files: headings and track entries.
// A track's entry is the same bytes in every file that lists it, so the
// writer keeps each entry it composes for as long as it lives.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "itunesdb.h"

namespace itdb {

inline constexpr std::string_view kTracksHeading = "#[Items]\n";

class EntryWriter {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    explicit EntryWriter(const char *prefix);

    // The eight lines of one track's entry and the empty line after it,
    // composed now. The view stays valid as long as the writer.
    std::string_view Entry(const ItdbTrack &track);
    // "#[Playlists]" and the "#<name>" line of a playlist file. The view
    // stays valid until the next call.
    std::string_view PlaylistHeading(const char *name);

private:
    // Room for at least size bytes at next_.
    void Reserve(std::size_t size);

    std::string_view prefix_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *next_ = nullptr;
    std::size_t left_ = 0;
    std::string heading_;
};

}  // namespace itdb
