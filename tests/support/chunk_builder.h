// Writes iTunesDB byte images for tests: well-formed chunks by default, and
// any header length, total length or field value on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace itdb::test {

// UTF-8 to UTF-16 code units (for writing string chunks).
std::u16string Utf16(std::string_view utf8);

class ChunkBuilder {
public:
    // Appends a 16-byte prefix and headerLength - 16 bytes of header, zero
    // except for body. Returns the chunk's offset.
    std::size_t Chunk(std::string_view code, std::uint32_t headerLength, std::uint32_t lengthOrCount,
                      std::uint32_t kind, std::span<const std::uint8_t> body = {});

    std::size_t Database(std::uint32_t version = 0x13, std::uint32_t headerLength = 0x68);
    std::size_t ListSet(std::uint32_t type, std::uint32_t headerLength = 0x60);
    std::size_t TrackList(std::uint32_t count) { return Chunk("mhlt", 0x5C, count, 0); }
    std::size_t PlaylistList(std::uint32_t count) { return Chunk("mhlp", 0x5C, count, 0); }
    // An mhit with the fields the export reads; sampleRateHz goes into the
    // upper 16 bits as in real files.
    std::size_t Track(std::uint32_t id, std::uint32_t stringCount = 0, std::uint32_t headerLength = 0x270,
                      std::uint32_t lengthMs = 0, std::uint32_t bitrate = 0, std::uint32_t sampleRateHz = 0);
    std::size_t Playlist(std::uint32_t stringCount, std::uint32_t itemCount, bool master = false,
                         std::uint32_t headerLength = 0x6C);
    std::size_t PlaylistItem(std::uint32_t trackId, std::uint32_t stringCount = 0, std::uint32_t headerLength = 0x4C);

    // An mhod as players write it: header length 24, the text at offset 40.
    std::size_t String(std::uint32_t type, std::u16string_view text);
    std::size_t String(std::uint32_t type, std::string_view utf8) { return String(type, Utf16(utf8)); }
    // An mhod with raw text bytes, a chosen guard word at offset 20 and,
    // if given, a total length other than 40 + bytes.
    std::size_t StringBytes(std::uint32_t type, std::span<const std::uint8_t> text, std::uint32_t guard = 0,
                            std::optional<std::uint32_t> totalLength = std::nullopt);

    void Put8(std::size_t pos, std::uint8_t v);
    void Put16(std::size_t pos, std::uint16_t v);
    void Put32(std::size_t pos, std::uint32_t v);
    void Put64(std::size_t pos, std::uint64_t v);
    void Append(std::span<const std::uint8_t> raw);

    const std::vector<std::uint8_t> &Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    void WriteTo(const std::string &path) const;

private:
    std::vector<std::uint8_t> bytes_;
};

// A whole database described by its records, for tests of what the library
// builds from it.
struct TrackDef {
    std::uint32_t id = 0;
    std::vector<std::pair<std::uint32_t, std::string>> strings;  // type, UTF-8 text
    std::uint32_t lengthMs = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t sampleRateHz = 0;
};

struct PlaylistDef {
    std::optional<std::string> name;  // no title chunk when absent
    std::vector<std::uint32_t> trackIds;
    bool master = false;
};

ChunkBuilder BuildDatabase(const std::vector<TrackDef> &tracks, const std::vector<PlaylistDef> &playlists);
// The same with several playlist lists (mhsd chunks of type 2), in order.
ChunkBuilder BuildDatabaseOfLists(const std::vector<TrackDef> &tracks,
                                  const std::vector<std::vector<PlaylistDef>> &lists);

}  // namespace itdb::test
