/*
 * Appends chunks to one growing byte vector, each starting with a 16-byte prefix of code, header
 * length, length or count, and kind. The chunk writers return the offset where their chunk begins,
 * so a caller can patch fields afterwards with the Put functions. Nesting exists only as order: a
 * parent is written first with its counts already known, then its children, and no parent's length
 * is updated when they follow. The two database builders at the end drive these writers from plain
 * record descriptions.
 */
#include "support/chunk_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace itdb::test {

// The lead byte gives the sequence length and the top bits, and each further byte adds six. For é,
// C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        std::size_t n;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b >> 5) == 0x6) {
            cp = b & 0x1Fu;
            n = 2;
        } else if ((b >> 4) == 0xE) {
            cp = b & 0x0Fu;
            n = 3;
        } else {
            cp = b & 0x07u;
            n = 4;
        }
        // Checked before the loop reads ahead, so a sequence cut off at the end throws instead of
        // reading past the view.
        if (i + n > utf8.size()) throw std::invalid_argument("truncated UTF-8");
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += n;
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper ten bits
        // give D83D and lower ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::size_t ChunkBuilder::Chunk(std::string_view code, std::uint32_t headerLength, std::uint32_t lengthOrCount,
                                std::uint32_t kind, std::span<const std::uint8_t> body) {
    if (code.size() != 4) throw std::invalid_argument("chunk code must have four characters");
    const std::size_t at = bytes_.size();
    // The prefix takes 16 bytes even when a test states a shorter header; the stated length is
    // still written unchanged.
    const std::size_t headerBytes = headerLength < 16 ? 16 : headerLength;
    // A body longer than the header extends the chunk, and whatever the body doesn't cover stays
    // zero.
    bytes_.resize(at + std::max(headerBytes, 16 + body.size()), 0);
    std::memcpy(&bytes_[at], code.data(), 4);
    Put32(at + 4, headerLength);
    Put32(at + 8, lengthOrCount);
    Put32(at + 12, kind);
    if (!body.empty()) std::memcpy(&bytes_[at + 16], body.data(), body.size());
    return at;
}

std::size_t ChunkBuilder::Database(std::uint32_t version, std::uint32_t headerLength) {
    // The length word starts at 0, for the caller to patch if a test needs it. The version ends at
    // byte 20, so a shorter header makes Put32 throw.
    const std::size_t at = Chunk("mhbd", headerLength, 0, 1);
    Put32(at + 16, version);
    return at;
}

std::size_t ChunkBuilder::ListSet(std::uint32_t type, std::uint32_t headerLength) {
    return Chunk("mhsd", headerLength, 0, type);
}

std::size_t ChunkBuilder::Track(std::uint32_t id, std::uint32_t stringCount, std::uint32_t headerLength,
                                std::uint32_t lengthMs, std::uint32_t bitrate, std::uint32_t sampleRateHz) {
    const std::size_t at = Chunk("mhit", headerLength, headerLength, stringCount);
    auto put = [&](std::size_t off, std::uint32_t v) {
        // A field that doesn't fit whole in a short header is dropped, so it can't spill past the
        // chunk. With a header of 60 the bitrate at 56 is kept and the sample rate at 60 is not.
        if (off + 4 <= headerLength) Put32(at + off, v);
    };
    put(16, id);
    put(20, 1);
    put(40, lengthMs);
    put(56, bitrate);
    // Only rates below 65536 survive the shift: 44100 becomes 0xAC440000.
    put(60, sampleRateHz << 16);
    return at;
}

std::size_t ChunkBuilder::Playlist(std::uint32_t stringCount, std::uint32_t itemCount, bool master,
                                   std::uint32_t headerLength) {
    const std::size_t at = Chunk("mhyp", headerLength, headerLength, stringCount);
    if (headerLength >= 20) Put32(at + 16, itemCount);
    if (headerLength >= 21) Put8(at + 20, master ? 1 : 0);
    return at;
}

std::size_t ChunkBuilder::PlaylistItem(std::uint32_t trackId, std::uint32_t stringCount, std::uint32_t headerLength) {
    const std::size_t at = Chunk("mhip", headerLength, headerLength, stringCount);
    if (headerLength >= 28) Put32(at + 24, trackId);
    return at;
}

std::size_t ChunkBuilder::String(std::uint32_t type, std::u16string_view text) {
    std::vector<std::uint8_t> raw;
    // Low byte first, so é becomes E9 00.
    for (char16_t u : text) {
        raw.push_back(static_cast<std::uint8_t>(u & 0xFF));
        raw.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return StringBytes(type, raw);
}

std::size_t ChunkBuilder::StringBytes(std::uint32_t type, std::span<const std::uint8_t> text, std::uint32_t guard,
                                      std::optional<std::uint32_t> totalLength) {
    // The bytes really appended, whatever totalLength claims: four UTF-16 units are 8 bytes,
    // giving 48.
    const auto natural = static_cast<std::uint32_t>(40 + text.size());
    const std::size_t at = Chunk("mhod", 24, totalLength.value_or(natural), type);
    // Chunk made only 24 bytes; without this growth the writes at 24 and 28 would throw.
    bytes_.resize(at + natural, 0);
    Put32(at + 20, guard);
    Put32(at + 24, 1);  // string encoding position, as players write it
    Put32(at + 28, static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(&bytes_[at + 40], text.data(), text.size());
    return at;
}

void ChunkBuilder::Put8(std::size_t pos, std::uint8_t v) { bytes_.at(pos) = v; }

void ChunkBuilder::Put16(std::size_t pos, std::uint16_t v) {
    for (std::size_t i = 0; i < 2; ++i) bytes_.at(pos + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Little-endian at an absolute offset, not one relative to a chunk. The bytes must exist already:
// at() throws past the end and never grows the vector.
void ChunkBuilder::Put32(std::size_t pos, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes_.at(pos + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void ChunkBuilder::Put64(std::size_t pos, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) bytes_.at(pos + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void ChunkBuilder::Append(std::span<const std::uint8_t> raw) { bytes_.insert(bytes_.end(), raw.begin(), raw.end()); }

void ChunkBuilder::WriteTo(const std::string &path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    // One check covers both steps, since a failed open also leaves the stream in a failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

ChunkBuilder BuildDatabase(const std::vector<TrackDef> &tracks, const std::vector<PlaylistDef> &playlists) {
    // The braces wrap the playlists as a single list, so one playlist set is written even when
    // there are none.
    return BuildDatabaseOfLists(tracks, {playlists});
}

ChunkBuilder BuildDatabaseOfLists(const std::vector<TrackDef> &tracks,
                                  const std::vector<std::vector<PlaylistDef>> &lists) {
    ChunkBuilder b;
    b.Database();
    b.ListSet(1);
    b.TrackList(static_cast<std::uint32_t>(tracks.size()));
    // Strings must directly follow their track, and their count comes from the same vector, so the
    // two agree.
    for (const TrackDef &t : tracks) {
        b.Track(t.id, static_cast<std::uint32_t>(t.strings.size()), 0x270, t.lengthMs, t.bitrate, t.sampleRateHz);
        for (const auto &[type, text] : t.strings) b.String(type, std::string_view(text));
    }
    for (const std::vector<PlaylistDef> &playlists : lists) {
        b.ListSet(2);
        b.PlaylistList(static_cast<std::uint32_t>(playlists.size()));
        for (const PlaylistDef &p : playlists) {
            // A playlist without a name announces no strings and writes none; a title comes before
            // the items.
            b.Playlist(p.name ? 1 : 0, static_cast<std::uint32_t>(p.trackIds.size()), p.master);
            if (p.name) b.String(1, std::string_view(*p.name));
            for (std::uint32_t id : p.trackIds) b.PlaylistItem(id);
        }
    }
    return b;
}

}  // namespace itdb::test
