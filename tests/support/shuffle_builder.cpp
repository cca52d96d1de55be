/*
 * Lays out shuffle lists and play statistics byte by byte and notes where each part begins. The
 * bdhs list and the newer statistics are appended in order, so their sizes and offsets are worked
 * out beforehand; the older forms grow by one zeroed entry at a time and fill in fields at fixed
 * places. The offsets recorded in BuiltShuffleFile let a test overwrite a field later through the
 * Put methods.
 */
#include "support/shuffle_builder.h"

#include <cstring>
#include <fstream>

#include "support/chunk_builder.h"

namespace itdb::test {
namespace {

// Shifts rather than copies memory, so the result is little-endian on a host of either byte order.
void Append32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Append64(std::vector<std::uint8_t> &b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AppendCode(std::vector<std::uint8_t> &b, const char *code) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(code[i]));
}

void Zeros(std::vector<std::uint8_t> &b, std::size_t n) { b.resize(b.size() + n, 0); }

}  // namespace

// at() throws std::out_of_range instead of growing the file, so the bytes must exist before a Put.
void BuiltShuffleFile::Put32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Keeps the low 24 bits, highest byte first: 0x22E becomes 00 02 2E.
void BuiltShuffleFile::Put24BE(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 3; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (16 - 8 * i));
}

void BuiltShuffleFile::Put24LE(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 3; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

BuiltShuffleFile BuildBdhsList(const std::vector<ShuffleTrackDef> &tracks,
                               const std::vector<ShufflePlaylistDef> &playlists) {
    BuiltShuffleFile f;
    auto &b = f.bytes;
    const auto n = static_cast<std::uint32_t>(tracks.size());
    const auto np = static_cast<std::uint32_t>(playlists.size());
    const std::uint32_t trackTable = 64;
    // Offsets are needed before the parts they point to are written. With two tracks the first
    // record is at 64 + 20 + 8 = 92 and the playlist table at 92 + 744 = 836.
    const std::uint32_t firstRecord = trackTable + 20 + 4 * n;
    const std::uint32_t playlistTable = firstRecord + 372 * n;
    AppendCode(b, "bdhs");
    Append32(b, 0x02000003);
    Append32(b, 64);
    Append32(b, n);
    Append32(b, np);
    Zeros(b, 8);
    b.push_back(0);
    b.push_back(0);
    Zeros(b, 2);
    Append32(b, n);
    Append32(b, n ? trackTable : 0);
    Append32(b, n ? playlistTable : 0);
    Zeros(b, 20);
    // The header above adds up to 64 bytes, the value of trackTable; a field added there must be
    // taken from the padding.
    f.trackTable = b.size();
    AppendCode(b, "hths");
    Append32(b, 20 + 4 * n);
    Append32(b, n);
    Zeros(b, 8);
    for (std::uint32_t i = 0; i < n; ++i) Append32(b, firstRecord + 372 * i);
    for (const ShuffleTrackDef &t : tracks) {
        f.tracks.push_back(b.size());
        AppendCode(b, "rths");
        // The appends in this loop must total 372 bytes per track, or the offsets written in the
        // table above go astray.
        Append32(b, 372);
        Append32(b, 0);
        Append32(b, t.stopMs);
        Append32(b, 0);
        Append32(b, t.type);
        // Exactly 256 bytes: a shorter path is padded with zeros, a longer one is cut.
        for (std::size_t i = 0; i < 256; ++i)
            b.push_back(i < t.path.size() ? static_cast<std::uint8_t>(t.path[i]) : std::uint8_t{0});
        Append32(b, t.bookmarkMs);
        b.push_back(1);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
        Zeros(b, 24);    // gaps, samples, gapless data
        Append32(b, 0);  // album id
        b.push_back(static_cast<std::uint8_t>(t.trackNumber));
        b.push_back(static_cast<std::uint8_t>(t.trackNumber >> 8));
        b.push_back(static_cast<std::uint8_t>(t.discNumber));
        b.push_back(static_cast<std::uint8_t>(t.discNumber >> 8));
        Zeros(b, 8);
        Append64(b, t.dbid);
        Append32(b, 0);
        Zeros(b, 32);
    }
    f.playlistTable = b.size();
    AppendCode(b, "hphs");
    Append32(b, 20 + 4 * np);
    Append32(b, np);
    Zeros(b, 8);
    // Runs ahead over the records still to be written, 44 bytes plus 4 for each track: a playlist
    // of three tracks puts the next one 56 bytes on.
    std::uint32_t at = playlistTable + 20 + 4 * np;
    for (const ShufflePlaylistDef &p : playlists) {
        Append32(b, at);
        at += 44 + 4 * static_cast<std::uint32_t>(p.tracks.size());
    }
    for (const ShufflePlaylistDef &p : playlists) {
        f.playlists.push_back(b.size());
        AppendCode(b, "lphs");
        Append32(b, 44 + 4 * static_cast<std::uint32_t>(p.tracks.size()));
        Append32(b, static_cast<std::uint32_t>(p.tracks.size()));
        Append32(b, p.type == 1 || p.type == 2 ? static_cast<std::uint32_t>(p.tracks.size()) : 0);
        Append64(b, p.dbid);
        Append32(b, p.type);
        Zeros(b, 16);
        for (std::uint32_t i : p.tracks) Append32(b, i);
    }
    return f;
}

BuiltShuffleFile BuildOldList(const std::vector<ShuffleTrackDef> &tracks) {
    BuiltShuffleFile f;
    // The header is made first, as Put24BE only writes over existing bytes; what is not set stays
    // zero.
    f.bytes.assign(18, 0);
    f.Put24BE(0, static_cast<std::uint32_t>(tracks.size()));
    f.Put24BE(3, 0x010800);
    f.Put24BE(6, 18);
    for (const ShuffleTrackDef &t : tracks) {
        const std::size_t at = f.bytes.size();
        f.tracks.push_back(at);
        // 558 is 0x22E, the length the entry states in its first three bytes.
        f.bytes.resize(at + 558, 0);
        f.Put24BE(at, 0x22E);
        // Stored in whole steps of 256, the remainder lost: 1000 becomes 3.
        f.Put24BE(at + 15, t.stopMs / 256);
        f.Put24BE(at + 24, 100);
        f.Put24BE(at + 27, t.type);
        const std::u16string path = Utf16(t.path);
        // At most 261 UTF-16 units, which fill bytes 33 to 554 and stop just short of the two set
        // below.
        for (std::size_t i = 0; i < path.size() && i < 261; ++i) {
            f.bytes[at + 33 + 2 * i] = static_cast<std::uint8_t>(path[i]);
            f.bytes[at + 34 + 2 * i] = static_cast<std::uint8_t>(path[i] >> 8);
        }
        f.bytes[at + 555] = 1;
        f.bytes[at + 556] = 1;
    }
    return f;
}

// An 8-byte header, then 32 bytes an entry: six words and 8 zeros.
BuiltShuffleFile BuildStats(const std::vector<ShuffleStatsDef> &entries) {
    BuiltShuffleFile f;
    Append32(f.bytes, static_cast<std::uint32_t>(entries.size()));
    Append32(f.bytes, 0);
    for (const ShuffleStatsDef &e : entries) {
        f.entries.push_back(f.bytes.size());
        Append32(f.bytes, 32);
        Append32(f.bytes, e.bookmarkMs);
        Append32(f.bytes, e.plays);
        Append32(f.bytes, e.lastPlayed);
        Append32(f.bytes, e.skips);
        Append32(f.bytes, e.lastSkipped);
        Zeros(f.bytes, 8);
    }
    return f;
}

// This form has no place for lastPlayed and lastSkipped, so they are dropped. bookmarkMs is stored
// divided by 256, which is why it should be a multiple.
BuiltShuffleFile BuildOldStats(const std::vector<ShuffleStatsDef> &entries) {
    BuiltShuffleFile f;
    f.bytes.assign(6, 0);
    f.Put24LE(0, static_cast<std::uint32_t>(entries.size()));
    for (const ShuffleStatsDef &e : entries) {
        const std::size_t at = f.bytes.size();
        f.entries.push_back(at);
        f.bytes.resize(at + 18, 0);
        f.Put24LE(at, 18);
        f.Put24LE(at + 3, e.bookmarkMs / 256);
        f.Put24LE(at + 12, e.plays);
        f.Put24LE(at + 15, e.skips);
    }
    return f;
}

// Truncates, so a shorter file written over a longer one keeps none of the old tail.
void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace itdb::test
