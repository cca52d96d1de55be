#include "support/player_files.h"

#include <regex>

namespace itdb::test {
namespace {

void AppendEntry(ChunkBuilder &b, const std::vector<std::uint32_t> &words, std::uint32_t entryLength) {
    std::vector<std::uint8_t> entry(entryLength, 0);
    for (std::size_t i = 0; i < words.size() && 4 * i + 4 <= entryLength; ++i)
        for (std::size_t k = 0; k < 4; ++k) entry[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
    b.Append(entry);
}

}  // namespace

ChunkBuilder OnTheGoFile(const std::vector<std::uint32_t> &positions, std::uint32_t headerLength,
                         std::uint32_t entryLength, std::optional<std::uint32_t> count) {
    ChunkBuilder b;
    b.Chunk("mhpo", headerLength, entryLength, count.value_or(static_cast<std::uint32_t>(positions.size())));
    for (std::uint32_t position : positions) AppendEntry(b, {position}, entryLength);
    return b;
}

ChunkBuilder PlayCountsFile(const std::vector<PlayCountEntry> &entries, std::uint32_t entryLength,
                            std::uint32_t headerLength) {
    ChunkBuilder b;
    b.Chunk("mhdp", headerLength, entryLength, static_cast<std::uint32_t>(entries.size()));
    for (const PlayCountEntry &e : entries)
        AppendEntry(b, {e.plays, e.lastPlayed, e.bookmark, e.rating, e.unknown, e.skips, e.lastSkipped}, entryLength);
    return b;
}

PlayerDirectory::PlayerDirectory(const ChunkBuilder &database) { database.WriteTo(Database()); }

void PlayerDirectory::Write(const std::string &name, const std::vector<std::uint8_t> &bytes) const {
    ChunkBuilder file;
    file.Append(bytes);
    file.WriteTo(dir_.File(name));
}

std::vector<std::string> LoggedIn(const LogCapture &log, const PlayerDirectory &dir) {
    static const std::regex kSource("^itunesdb\\(\\d+\\): ");
    std::vector<std::string> lines;
    for (const std::string &message : log.Messages()) {
        std::string line = std::regex_replace(message, kSource, "");
        for (std::size_t at; (at = line.find(dir.Path())) != std::string::npos;)
            line.replace(at, dir.Path().size(), "DIR");
        lines.push_back(line);
    }
    return lines;
}

}  // namespace itdb::test
