/*
 * ReadChunks walks a byte image from front to back and turns it into track and playlist records,
 * hanging the strings it keeps on the track or playlist they follow. ExpectedExport then builds
 * the playlist files from those records as text in memory, with Entry writing the tracks.
 * Malformed framing ends the walk with an exception, not with partial records.
 */
#include "support/chunk_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "support/m3u_entry.h"

namespace itdb::test {
namespace {

// Reads little-endian: 5C 00 00 00 is 0x5C. The bytes are widened before the shift because b[at +
// 3] << 24 on a promoted int could reach the sign bit.
std::uint32_t Word(const std::vector<std::uint8_t> &b, std::size_t at) {
    if (at + 4 > b.size()) throw std::out_of_range("word past the end");
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29, giving C3 A9. A lone surrogate is
// not rejected; it falls into the three-byte branch.
void AppendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Slots of 4096 bytes; the others hold 255 (each less its terminator).
std::size_t SlotCapacity(std::uint32_t type) {
    return type == 2 || type == 14 || type == 15 || type == 16 ? 4095 : 254;
}

bool Kept(std::uint32_t type) {
    return (type >= 1 && type <= 9) || (type >= 12 && type <= 22) || (type >= 50 && type <= 52);
}

// The text of the mhod at `at`: the UTF-16LE units after offset 40 (at most
// 512 of them) up to the first zero one, whole characters up to the slot's
// capacity, and none when the word at offset 20 is not zero.
std::string TextOf(const std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t total, std::uint32_t type) {
    if (total >= 24 && Word(b, at + 20) != 0) return "";
    std::vector<char16_t> units;
    // Testing total against 40 first keeps the unsigned subtraction from wrapping. An odd last
    // byte is ignored below: a total of 45 leaves 5 bytes, so two units.
    const std::size_t bytes = total > 40 ? std::min<std::size_t>(total - 40, 1024) : 0;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const auto unit = static_cast<char16_t>(b[at + 40 + i] | b[at + 41 + i] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i consumes the second half so
        // that it is not written again.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        std::string character;
        AppendUtf8(character, cp);
        if (out.size() + character.size() > SlotCapacity(type)) break;
        out += character;
    }
    if (type == 2) std::replace(out.begin(), out.end(), ':', '/');
    return out;
}

std::string Entry(const ChunkTrack &t) {
    auto text = [&](std::uint32_t type) {
        const auto it = t.text.find(type);
        return it == t.text.end() ? std::string() : it->second;
    };
    // Whole seconds, rounded down: 215999 ms gives 215. Bitrate and sample rate print as signed,
    // so a stored bitrate of 0xFFFFFFFF becomes -1.
    return M3uEntry(text(1), text(4), text(3), text(5), std::to_string(t.lengthMs / 1000),
                    std::to_string(static_cast<std::int32_t>(t.bitrate)),
                    std::to_string(static_cast<std::int32_t>(t.sampleRateHz)), text(2));
}

}  // namespace

ChunkRecords ReadChunks(const std::vector<std::uint8_t> &b) {
    ChunkRecords records;
    enum class Owner { kNone, kTrack, kPlaylist, kItem } owner = Owner::kNone;
    std::size_t lists = 0;
    for (std::size_t at = 0; at + 16 <= b.size();) {
        const std::string code(b.begin() + static_cast<std::ptrdiff_t>(at),
                               b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        // An mhod is stepped over by its total length, other chunks by their header length alone,
        // so the walk enters containers and meets their children next.
        const std::uint32_t step = Word(b, at + (code == "mhod" ? 8 : 4));
        // A step of 0 would never advance. The subtraction cannot wrap, since the loop condition
        // leaves at least 16 bytes from at onwards.
        if (step < 16 || step > b.size() - at) throw std::runtime_error("malformed chunk at " + std::to_string(at));
        if (code == "mhsd") {
            ++lists;
        } else if (code == "mhit") {
            ChunkTrack t;
            t.offset = at;
            t.id = Word(b, at + 16);
            t.lengthMs = Word(b, at + 40);
            t.bitrate = Word(b, at + 56);
            // 44100 Hz is stored as 0xAC440000.
            t.sampleRateHz = Word(b, at + 60) >> 16;
            records.tracks.push_back(t);
            owner = Owner::kTrack;
        } else if (code == "mhyp") {
            ChunkPlaylist &playlist = records.playlists.emplace_back();
            playlist.list = lists;
            playlist.master = b.at(at + 20) != 0;
            owner = Owner::kPlaylist;
        } else if (code == "mhip") {
            if (records.playlists.empty()) throw std::runtime_error("mhip before any mhyp");
            records.playlists.back().trackIds.push_back(Word(b, at + 24));
            // Strings after an item are dropped; without this owner, a type-1 string there would
            // replace the playlist's name.
            owner = Owner::kItem;
        } else if (code == "mhod") {
            const std::uint32_t type = Word(b, at + 12);
            if (Kept(type)) {
                const std::string text = TextOf(b, at, step, type);
                if (owner == Owner::kTrack) records.tracks.back().text[type] = text;
                if (owner == Owner::kPlaylist && type == 1) records.playlists.back().name = text;
            }
        }
        at += step;
    }
    return records;
}

std::map<std::string, std::string> ExpectedExport(const ChunkRecords &records, int (*isMusicFile)(const char *)) {
    std::map<std::uint32_t, const ChunkTrack *> byId;  // a later track of the same id wins
    for (const ChunkTrack &t : records.tracks) byId[t.id] = &t;
    auto path = [](const ChunkTrack &t) {
        const auto it = t.text.find(2);
        return it == t.text.end() ? std::string() : it->second;
    };
    std::map<std::string, std::string> files;
    // The reference stays valid while playlist files are added, because std::map does not move its
    // elements on insertion.
    std::string &tracks = files["tracks.m3u"] = "#[Items]\n";
    for (const ChunkTrack &t : records.tracks) {
        const auto title = t.text.find(1);
        // A track without a title is left out here only; the playlists below test just the path.
        if (isMusicFile(path(t).c_str()) && title != t.text.end() && !title->second.empty()) tracks += Entry(t);
    }
    // (list, name) -> how many so far; (name, k) -> its file; every file
    // name taken, in lower case.
    std::map<std::pair<std::size_t, std::string>, unsigned> seen;
    std::map<std::pair<std::string, unsigned>, std::string> fileOf;
    std::set<std::string> taken = {"tracks.m3u"};
    auto lower = [](std::string s) {
        for (char &c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    for (const ChunkPlaylist &p : records.playlists) {
        if (!p.name || p.name->empty()) continue;
        const unsigned k = ++seen[{p.list, *p.name}];
        // The key leaves out the list, so the k-th playlist of a name shares one file across
        // lists. With Rock, Rock in the first list and Rock in the second, k runs 1, 2, 1 and the
        // third rewrites the first one's file.
        std::string &fileName = fileOf[{*p.name, k}];
        if (fileName.empty()) {
            std::string base = *p.name;
            std::replace(base.begin(), base.end(), ' ', '_');
            std::replace(base.begin(), base.end(), '/', '_');
            if (base.size() > 240) {
                // Backs up to a character's first byte: if a three-byte character fills bytes 239
                // to 241, cut goes from 240 to 239 and the whole character is dropped.
                std::size_t cut = 240;
                while ((static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
                base.resize(cut);
            }
            for (unsigned n = 1; fileName.empty(); ++n) {
                std::string candidate = base;
                if (n > 1) candidate.append(1, '~').append(std::to_string(n));
                candidate.append(".m3u");
                // Names compare in lower case but keep their own spelling: after Rock.m3u, a
                // playlist rock becomes rock~2.m3u. One named tracks becomes tracks~2.m3u, as
                // taken starts with tracks.m3u.
                if (taken.insert(lower(candidate)).second) fileName = candidate;
            }
        }
        std::string contents = "#[Playlists]\n#<" + *p.name + ">\n";
        for (std::uint32_t id : p.trackIds) {
            const auto it = byId.find(id);
            if (it != byId.end() && isMusicFile(path(*it->second).c_str())) contents += Entry(*it->second);
        }
        // A twin in a later list gives the file its final content.
        files[fileName] = contents;
    }
    return files;
}

std::vector<std::uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace itdb::test
