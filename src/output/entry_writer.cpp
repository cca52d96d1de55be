#include "output/entry_writer.h"

#include <charconv>
#include <cstddef>
#include <cstring>

namespace itdb {

namespace {

// Room for an entry with every text at its slot's full size.
constexpr std::size_t kInitialCapacity = 8192;

}  // namespace

EntryWriter::EntryWriter(const char *prefix) : prefix_(prefix ? prefix : "") {
    buffer_.reserve(kInitialCapacity + prefix_.size());
}

void EntryWriter::DatabaseText(const char *text) {
    if (!text) return;
    const std::size_t length = std::strlen(text);
    const std::size_t start = buffer_.size();
    buffer_.append(text, length);
    // Line breaks are rare: look for them with the fast scans first.
    if (!std::memchr(text, '\n', length) && !std::memchr(text, '\r', length)) return;
    for (std::size_t i = start; i < buffer_.size(); ++i) {
        if (buffer_[i] == '\n' || buffer_[i] == '\r') buffer_[i] = ' ';
    }
}

void EntryWriter::Unsigned(std::uint32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, result.ptr);
}

void EntryWriter::Signed(std::int32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, result.ptr);
}

std::string_view EntryWriter::Entry(const ItdbTrack &track) {
    const ItdbStrings &s = track.strings;
    buffer_.clear();
    Literal("#title: ");
    DatabaseText(s.szTitle);
    Literal("\n#artist: ");
    DatabaseText(s.szArtist);
    Literal("\n#album: ");
    DatabaseText(s.szAlbum);
    Literal("\n#genre: ");
    DatabaseText(s.szGenre);
    Literal("\n#duration: ");
    Unsigned(track.header.length / 1000u);
    // The rates print as signed 32-bit numbers: 2^31 and above show negative.
    Literal("\n#bitrate: ");
    Signed(static_cast<std::int32_t>(track.header.bitrate));
    Literal("\n#frequency: ");
    Signed(static_cast<std::int32_t>(track.header.sample_rate));
    Literal("\n");
    Literal(prefix_);
    DatabaseText(s.szPath);
    Literal("\n\n");
    return buffer_;
}

std::string_view EntryWriter::PlaylistHeading(const char *name) {
    buffer_.clear();
    Literal("#[Playlists]\n#<");
    DatabaseText(name);
    Literal(">\n");
    return buffer_;
}

}  // namespace itdb
