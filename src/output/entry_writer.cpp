#include "output/entry_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace itdb {
namespace {

// The most digits, sign included, of a 32-bit number.
constexpr std::size_t kNumberRoom = 11;

constexpr std::string_view kTitle = "#title: ";
constexpr std::string_view kArtist = "\n#artist: ";
constexpr std::string_view kAlbum = "\n#album: ";
constexpr std::string_view kGenre = "\n#genre: ";
constexpr std::string_view kDuration = "\n#duration: ";
constexpr std::string_view kBitrate = "\n#bitrate: ";
constexpr std::string_view kFrequency = "\n#frequency: ";
constexpr std::string_view kPathLine = "\n";
constexpr std::string_view kEnd = "\n\n";

constexpr std::size_t kFixedRoom = kTitle.size() + kArtist.size() + kAlbum.size() + kGenre.size() + kDuration.size() +
                                   kBitrate.size() + kFrequency.size() + kPathLine.size() + kEnd.size() +
                                   3 * kNumberRoom;

// An empty slot as empty text, never a null pointer for memcpy.
std::string_view TextOf(const char *text) { return text ? std::string_view(text) : std::string_view(""); }

char *Put(char *out, std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// A text from the database: CR and LF become spaces, so that no text can
// add lines of its own to a playlist file. Every byte is stored again,
// changed or not, so that the loop runs on whole vectors.
char *PutDatabaseText(char *out, std::string_view text) {
    char *end = Put(out, text);
    for (char *c = out; c != end; ++c) *c = (*c == '\n' || *c == '\r') ? ' ' : *c;
    return end;
}

template <typename Number>
char *PutNumber(char *out, Number value) {
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

}  // namespace

EntryWriter::EntryWriter(const char *prefix) : prefix_(prefix ? prefix : "") {}

void EntryWriter::Entry(const ItdbTrack &track, OutputFile &file) const {
    const ItdbStrings &s = track.strings;
    const std::array<std::string_view, 5> texts = {TextOf(s.szTitle), TextOf(s.szArtist), TextOf(s.szAlbum),
                                                   TextOf(s.szGenre), TextOf(s.szPath)};
    std::size_t room = kFixedRoom + prefix_.size();
    for (std::string_view text : texts) room += text.size();
    char *out = file.Reserve(room);
    if (!out) return;  // the file has failed, and said so

    out = PutDatabaseText(Put(out, kTitle), texts[0]);
    out = PutDatabaseText(Put(out, kArtist), texts[1]);
    out = PutDatabaseText(Put(out, kAlbum), texts[2]);
    out = PutDatabaseText(Put(out, kGenre), texts[3]);
    out = PutNumber(Put(out, kDuration), track.header.length / 1000u);
    // The rates print as signed 32-bit numbers: 2^31 and above show negative.
    out = PutNumber(Put(out, kBitrate), static_cast<std::int32_t>(track.header.bitrate));
    out = PutNumber(Put(out, kFrequency), static_cast<std::int32_t>(track.header.sample_rate));
    out = Put(Put(out, kPathLine), prefix_);
    out = Put(PutDatabaseText(out, texts[4]), kEnd);
    file.Commit(out);
}

void EntryWriter::PlaylistHeading(const char *name, OutputFile &file) const {
    constexpr std::string_view kOpen = "#[Playlists]\n#<";
    constexpr std::string_view kClose = ">\n";
    const std::string_view text = TextOf(name);
    char *out = file.Reserve(kOpen.size() + text.size() + kClose.size());
    if (!out) return;
    file.Commit(Put(PutDatabaseText(Put(out, kOpen), text), kClose));
}

}  // namespace itdb
