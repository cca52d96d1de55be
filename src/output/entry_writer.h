// Composes the text of the playlist files: headings and track entries,
// each into one buffer so that it goes out in a single write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "itunesdb.h"

namespace itdb {

inline constexpr std::string_view kTracksHeading = "#[Items]\n";

class EntryWriter {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    explicit EntryWriter(const char *prefix);

    // The eight lines of one track's entry and the empty line after it.
    // The view stays valid until the next call.
    std::string_view Entry(const ItdbTrack &track);
    // "#[Playlists]" and the "#<name>" line of a playlist file.
    std::string_view PlaylistHeading(const char *name);

private:
    void Literal(std::string_view text) { buffer_.append(text); }
    // A text from the database: CR and LF become spaces, so that no text
    // can add lines of its own to a playlist file.
    void DatabaseText(const char *text);
    void Unsigned(std::uint32_t value);
    void Signed(std::int32_t value);

    std::string buffer_;
    std::string_view prefix_;
};

}  // namespace itdb
