/*
 * Builds the two files from one scheme: a chunk header that states entry length and count, then
 * entries of exactly that length.
 */
#include "support/player_files.h"

namespace itdb::test {
namespace {

void AppendEntry(ChunkBuilder &b, const std::vector<std::uint32_t> &words, std::uint32_t entryLength) {
    std::vector<std::uint8_t> entry(entryLength, 0);
    // Only words that fit whole are written, low byte first: with entryLength 6 the first word
    // takes bytes 0 to 3 and bytes 4 and 5 stay zero.
    for (std::size_t i = 0; i < words.size() && 4 * i + 4 <= entryLength; ++i)
        for (std::size_t k = 0; k < 4; ++k) entry[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
    b.Append(entry);
}

}  // namespace

ChunkBuilder OnTheGoFile(const std::vector<std::uint32_t> &positions, std::uint32_t headerLength,
                         std::uint32_t entryLength, std::optional<std::uint32_t> count) {
    ChunkBuilder b;
    // An explicit count changes the header alone, so header and body can disagree.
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

}  // namespace itdb::test
