#include "copy_names.h"

#include <array>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "case_fold.h"
#include "media_kind.h"

namespace itdb2m3u {
namespace {

bool HasText(const char *text) { return text && *text; }

// UTF-8 bytes after a character's first have the form 10xxxxxx.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// text with ASCII letters in lower case: for what only ASCII decides (an
// extension, a device name).
std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char &c : lowered) c = Lower(c);
    return lowered;
}

// A name as a case-insensitive disk compares it.
std::string Folded(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    itdb::AppendCaseFolded(text, folded);
    return folded;
}

bool Unsafe(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
    switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|': return true;
        default: return false;
    }
}

// Names the other systems keep for devices, whatever follows a dot.
bool IsReservedName(std::string_view name) {
    std::string base = Lowered(name.substr(0, name.find('.')));
    // "CON .txt" is CON to the other systems too.
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static constexpr std::array<std::string_view, 6> kDevices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view device : kDevices)
        if (base == device) return true;
    if (base.size() < 4 || (!base.starts_with("com") && !base.starts_with("lpt"))) return false;
    const std::string_view digit = std::string_view(base).substr(3);
    // 1-9, and the superscript 1, 2 and 3 those systems take for them.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

// text cut to at most most bytes, never inside a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, std::size_t most) {
    // Past this return text[most] exists, so the loop below can look at the first byte left out.
    // If that byte continues a character, the cut moves back to the character's start: "aé" is 3
    // bytes, and cut to 2 it becomes "a".
    if (text.size() <= most) return text;
    std::size_t size = most;
    while (size > 0 && IsContinuationByte(text[size])) --size;
    return text.substr(0, size);
}

// The source file's own name, split at its extension's dot.
struct SourceName {
    std::string_view stem;
    std::string extension;  // lower case, without the dot; may be empty
};

SourceName SourceNameOf(const ItdbTrack &track) {
    std::string_view name = HasText(track.strings.szPath) ? track.strings.szPath : "";
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), Lowered(name.substr(dot + 1))};
}

// Two digits is a minimum, not a limit: 7 gives "07" and 123 gives "123".
std::string Number(unsigned value, bool twoDigits) {
    char digits[16];
    std::snprintf(digits, sizeof digits, twoDigits ? "%02u" : "%u", value);
    return digits;
}

std::string TextOr(const char *text, const char *otherwise) { return HasText(text) ? text : otherwise; }

constexpr const char *kUnknownArtist = "Unknown Artist";

std::string Title(const ItdbTrack &track) {
    return HasText(track.strings.szTitle) ? track.strings.szTitle : std::string(SourceNameOf(track).stem);
}

std::string AlbumArtist(const ItdbTrack &track) {
    if (HasText(track.strings.szAlbumArtist)) return track.strings.szAlbumArtist;
    return TextOr(track.strings.szArtist, kUnknownArtist);
}

std::string Album(const ItdbTrack &track) { return TextOr(track.strings.szAlbum, "Unknown Album"); }

// Adds " (n)" to stem, then ".extension", cutting stem so that the whole
// name stays within kMostComponentBytes.
std::string FileName(std::string_view stem, unsigned n, std::string_view extension) {
    // Number 1 is the plain name, so the first suffix a clash can get is " (2)".
    const std::string suffix = n < 2 ? std::string() : " (" + Number(n, false) + ")";
    std::string tail = suffix;
    if (!extension.empty()) {
        tail += '.';
        tail += extension;
    }
    // For n = 2 and "mp3" the tail " (2).mp3" takes 8 bytes and leaves 192 for the stem. The
    // fallback of 1 keeps the subtraction from wrapping when the tail alone reaches the limit.
    const std::size_t room = tail.size() < kMostComponentBytes ? kMostComponentBytes - tail.size() : 1;
    return SafeComponent(stem, room) + tail;
}

}  // namespace

std::string SafeComponent(std::string_view text, std::size_t most) {
    std::string safe(text);
    for (char &c : safe)
        if (Unsafe(c)) c = '_';
    auto cutAndTrim = [&safe, most] {
        // Cutting comes before trimming because a cut can expose a new space or dot at the end:
        // "ab cd" cut to 3 is "ab ", then "ab".
        safe.resize(CutAtCharacter(safe, most).size());
        while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
    };
    cutAndTrim();
    if (!safe.empty() && safe.front() == '.') safe.front() = '_';
    if (safe.empty()) return "_";
    // Checked once the end is trimmed: "CON." is CON to the other systems.
    if (IsReservedName(safe)) {
        const std::size_t dot = safe.find('.');
        // The mark goes before the first dot, since that is the part the check reads: "CON.txt"
        // becomes "CON_.txt". The name is now a byte longer, hence the second cut.
        safe.insert(dot == std::string::npos ? safe.size() : dot, 1, '_');
        cutAndTrim();
    }
    return safe;
}

std::optional<Layout> Layout::FromTemplate(std::string_view text, std::string *error) {
    static constexpr std::array<std::pair<std::string_view, Field>, 8> kFields = {{
        {"albumartist", Field::kAlbumArtist},  // before "album", which begins it
        {"artist", Field::kArtist},
        {"album", Field::kAlbum},
        {"title", Field::kTitle},
        {"track", Field::kTrack},
        {"disc", Field::kDisc},
        {"year", Field::kYear},
        {"genre", Field::kGenre},
    }};
    Layout layout;
    layout.default_ = false;
    layout.text_ = text;
    Component component;
    auto literal = [&component](char c) {
        if (component.empty() || component.back().field != Field::kText) component.push_back({Field::kText, {}});
        component.back().text += c;
    };
    auto endComponent = [&] {
        if (!component.empty()) layout.components_.push_back(std::move(component));
        component.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/') {
            endComponent();
            continue;
        }
        if (text[i] != '%') {
            literal(text[i]);
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        if (rest.starts_with('%')) {
            literal('%');
            ++i;
            continue;
        }
        bool known = false;
        for (const auto &[name, field] : kFields) {
            if (!rest.starts_with(name)) continue;
            component.push_back({field, {}});
            i += name.size();
            known = true;
            break;
        }
        if (!known) {
            std::size_t end = 0;
            while (end < rest.size() &&
                   ((rest[end] >= 'a' && rest[end] <= 'z') || (rest[end] >= 'A' && rest[end] <= 'Z')))
                ++end;
            *error = "unknown field '%" + std::string(rest.substr(0, end)) +
                     "' (known: %artist %albumartist %album %title %track %disc %year %genre)";
            return std::nullopt;
        }
    }
    endComponent();
    if (layout.components_.empty()) {
        *error = "the layout names no file";
        return std::nullopt;
    }
    return layout;
}

std::vector<std::string> Layout::Components(const ItdbTrack &track) const {
    const MediaKind kind = byKind_ ? KindOf(track) : MediaKind::kMusic;
    std::vector<std::string> parts;
    if (default_ && kind == MediaKind::kPodcast) {
        // A podcast's episodes under the podcast, which its album names.
        parts = {Album(track), Title(track)};
    } else if (default_ && kind == MediaKind::kVideo) {
        const ItdbTrackHeader &h = track.header;
        if (HasText(track.strings.szShow)) {
            // A TV show's episodes by show and season.
            parts = {track.strings.szShow};
            if (h.season_number) parts.push_back("Season " + Number(h.season_number, false));
            parts.push_back((h.episode_number ? Number(h.episode_number, true) + " " : std::string()) + Title(track));
        } else {
            parts = {Title(track)};
        }
    } else {
        parts = OwnComponents(track);
    }
    // Music keeps its place; the rest goes under a folder of its kind.
    if (kind != MediaKind::kMusic) parts.insert(parts.begin(), KindFolder(kind));
    return parts;
}

std::vector<std::string> Layout::OwnComponents(const ItdbTrack &track) const {
    const ItdbTrackHeader &h = track.header;
    if (default_) {
        const std::string artist = h.compilation_flag ? std::string("Compilations") : AlbumArtist(track);
        std::string file;
        if (h.track_number != 0) {
            if (h.total_discs > 1 && h.disc_number != 0) file = Number(h.disc_number, false) + "-";
            file += Number(h.track_number, true) + " ";
        }
        file += Title(track);
        return {artist, Album(track), file};
    }
    std::vector<std::string> parts;
    for (const Component &component : components_) {
        std::string part;
        for (const Piece &piece : component) {
            switch (piece.field) {
                case Field::kText: part += piece.text; break;
                case Field::kArtist: part += TextOr(track.strings.szArtist, kUnknownArtist); break;
                case Field::kAlbumArtist: part += AlbumArtist(track); break;
                case Field::kAlbum: part += Album(track); break;
                case Field::kTitle: part += Title(track); break;
                case Field::kTrack: part += h.track_number ? Number(h.track_number, true) : "Unknown Track"; break;
                case Field::kDisc: part += h.disc_number ? Number(h.disc_number, false) : "Unknown Disc"; break;
                case Field::kYear: part += h.year ? Number(h.year, false) : "Unknown Year"; break;
                case Field::kGenre: part += TextOr(track.strings.szGenre, "Unknown Genre"); break;
            }
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

namespace {

// The n of a name's " (n)" before its extension; 0 when it has none.
unsigned SuffixNumber(std::string_view name, std::string_view extension) {
    if (!extension.empty()) {
        if (name.size() <= extension.size() || !name.ends_with(extension) ||
            name[name.size() - extension.size() - 1] != '.')
            return 0;
        name.remove_suffix(extension.size() + 1);
    }
    if (!name.ends_with(')')) return 0;
    const std::size_t open = name.rfind(" (");
    if (open == std::string_view::npos) return 0;
    const std::string_view digits = name.substr(open + 2, name.size() - open - 3);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    return static_cast<unsigned>(std::stoul(std::string(digits)));
}

// Whether the tags of a track of these parts would give it name, but for
// case and a collision's " (n)".
bool StillFits(const std::string &name, const std::vector<std::string> &parts, const std::string &extension) {
    std::string folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += SafeComponent(parts[i]) + "/";
    const std::string folded = Folded(name);
    if (Folded(folder + FileName(parts.back(), 1, extension)) == folded) return true;
    const unsigned n = SuffixNumber(name, extension);
    return n >= 2 && Folded(folder + FileName(parts.back(), n, extension)) == folded;
}

}  // namespace

std::vector<std::string> CopyNames(const std::vector<const ItdbTrack *> &tracks, const Layout &layout,
                                   const std::vector<std::string> &kept) {
    std::vector<std::string> names(tracks.size());
    // Each folder, folded, as first spelt; each file path taken, folded;
    // and per name a " (n)" of as many digits goes after (the stem cut to
    // leave room for it), the next n worth trying. Names that share their
    // first bytes share the stem that is cut to fit, and so one counter: a
    // name once taken stays taken, so no n is tried twice for one counter,
    // and the naming is linear in the tracks however many share a prefix.
    std::unordered_map<std::string, std::string> folders;
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, unsigned> nextNumber;
    auto extensionOf = [](const ItdbTrack &track) {
        std::string extension = SourceNameOf(track).extension;
        for (char &c : extension)
            if (Unsafe(c)) c = '_';
        return extension;
    };
    // The names kept first, their folders spelt as they are.
    for (std::size_t k = 0; k < tracks.size() && k < kept.size(); ++k) {
        if (kept[k].empty()) continue;
        if (!StillFits(kept[k], layout.Components(*tracks[k]), extensionOf(*tracks[k]))) continue;
        if (!taken.insert(Folded(kept[k])).second) continue;
        names[k] = kept[k];
        for (std::size_t slash = kept[k].find('/'); slash != std::string::npos; slash = kept[k].find('/', slash + 1)) {
            const std::string spelt = kept[k].substr(0, slash + 1);
            folders.try_emplace(Folded(spelt), spelt);
        }
    }
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (!names[k].empty()) continue;
        const ItdbTrack *track = tracks[k];
        std::vector<std::string> parts = layout.Components(*track);
        std::string folder;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            std::string spelt = folder + SafeComponent(parts[i]) + "/";
            folder = folders.try_emplace(Folded(spelt), spelt).first->second;
        }
        const std::string extension = extensionOf(*track);
        std::string name = folder + FileName(parts.back(), 1, extension);
        if (!taken.insert(Folded(name)).second) {
            // The first free n from 2 on, by counts of digits.
            bool named = false;
            for (unsigned least = 2, bound = 10; !named; least = bound, bound *= 10) {
                // The stem as cut beside a suffix of these digits, and the
                // extension, with a NUL between that no name holds.
                std::string key = Folded(folder + FileName(parts.back(), least, extension));
                key += '\0';
                key += std::to_string(bound);
                unsigned &next = nextNumber.try_emplace(std::move(key), least).first->second;
                for (; next < bound; ++next) {
                    name = folder + FileName(parts.back(), next, extension);
                    if (!taken.insert(Folded(name)).second) continue;
                    ++next;
                    named = true;
                    break;
                }
            }
        }
        names[k] = std::move(name);
    }
    return names;
}

}  // namespace itdb2m3u
