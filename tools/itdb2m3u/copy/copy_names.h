// The names the tracks get when they are copied off the player: folders
// and a file name made from their tags, by the default layout or one the
// user gives, each component safe on FAT, exFAT and NTFS as well as here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "itunesdb.h"

namespace itdb2m3u {

// Longest component made, in bytes: room to spare below the 255 every
// file system takes.
inline constexpr std::size_t kMostComponentBytes = 200;

// One folder or file name as any disk takes it: '/', '\\', ':', '*', '?',
// '"', '<', '>', '|' and control characters as '_', cut to `most` bytes at
// a character's start, trailing dots and spaces removed, a leading dot as
// '_', a reserved device name (CON, NUL, COM1, ... in any case, with or
// without an extension) with '_' after it, and "_" for nothing left.
std::string SafeComponent(std::string_view text, std::size_t most = kMostComponentBytes);

// Where a track goes below the copy's folder. The default is
// ARTIST/ALBUM/[D-NN ]TITLE; a template names fields with %artist,
// %albumartist, %album, %title, %track, %disc, %year and %genre ("%%" is a
// '%'), and '/' separates folders.
class Layout {
public:
    Layout() = default;  // the default layout
    // The layout of a template; nullopt, with *error saying why, when it is
    // not one (an unknown field, nothing but separators).
    static std::optional<Layout> FromTemplate(std::string_view text, std::string *error);

    // The components of track's place, the last one the file name without
    // its extension, before they are made safe. Music goes where the layout
    // says; anything else under a folder of its kind (media_kind.h): by
    // default a podcast as Podcasts/ALBUM/TITLE, a video as Videos/TITLE or,
    // for a TV show, Videos/SHOW/Season N/[EE ]TITLE, an audiobook and any
    // other file as the layout says below Audiobooks/ or Other/.
    std::vector<std::string> Components(const ItdbTrack &track) const;
    // false: every track where the layout says, whatever its kind.
    void SetByKind(bool byKind) { byKind_ = byKind; }
    // The most components a track's place can have: the layout's own, and
    // a kind's folder in front (a TV show's three).
    std::size_t MostComponents() const { return (default_ ? 3 : components_.size()) + (byKind_ ? 3 : 0); }
    // What tells this layout from another: its template (empty for the
    // default) and whether kinds go to folders of their own.
    std::string Key() const { return text_ + (byKind_ ? "" : "\tmusic-only"); }

private:
    // The layout's own components, whatever the track's kind.
    std::vector<std::string> OwnComponents(const ItdbTrack &track) const;

    enum class Field { kText, kArtist, kAlbumArtist, kAlbum, kTitle, kTrack, kDisc, kYear, kGenre };
    struct Piece {
        Field field;
        std::string text;  // kText only
    };
    using Component = std::vector<Piece>;

    bool default_ = true;
    bool byKind_ = true;
    std::string text_;  // the template, empty for the default
    std::vector<Component> components_;
};

// The relative path of every track in tracks, in order, by layout: every
// component made safe, and the extension the source's own in lower case.
// Folders whose names differ only in case (any letter's, by its Unicode
// simple case folding: case_fold.h) become the first one's, and a file name
// taken already, compared so, gets " (2)",
// " (3)", ... before its extension, so one database always gives the same
// names.
//
// kept (may be shorter than tracks, an entry empty) gives a track the name
// an earlier run gave it (the copy folder's list): it keeps that name while
// its tags would still give it that name but for case and the " (n)" of a
// collision, and no earlier track keeps it, so that names stay across
// syncs that reorder the tracks.
std::vector<std::string> CopyNames(const std::vector<const ItdbTrack *> &tracks, const Layout &layout,
                                   const std::vector<std::string> &kept = {});

}  // namespace itdb2m3u
