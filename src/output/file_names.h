// Which file each playlist of one export writes.
//
// Each playlist is (name, k): k counts the playlists of exactly that name
// before it in its own playlist list, plus one. Real databases hold every
// playlist in two lists; a playlist whose (name, k) an earlier list gave a
// file is its twin and writes that file. Any other takes the first of
// BASE.ext, BASE~2.ext, BASE~3.ext, ... not yet taken in this export, where
// BASE is the name with ' ' and '/' as '_', cut to at most kMostBaseBytes at
// a character's start, and names are compared with every letter folded by
// its Unicode simple case folding, as the player's disk and most desktop
// file systems compare them (file_system/case_fold.h). tracks.ext is taken
// from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/working_allocator.h"
#include "database/open_database.h"
#include "itunesdb.h"

namespace itdb {

// Leaves room in a 255-byte file name for "~N" and the extension.
inline constexpr std::size_t kMostBaseBytes = 240;

// The name's BASE: ' ', '/', control characters and what FAT, exFAT and
// NTFS refuse as '_', trailing dots dropped, a reserved device name with
// '_' after it; cut to at most kMostBaseBytes
// without splitting a UTF-8 character.
WorkingString FileBase(std::string_view name);

struct FilePlan {
    // One per named playlist, in list order.
    struct Playlist {
        const ItdbPlaylist *playlist;
        std::uint32_t file;  // into files
        bool writes;         // the last of the playlists of its file: it writes it
    };
    std::vector<Playlist, WorkingAllocator<Playlist>> playlists;
    std::vector<WorkingString, WorkingAllocator<WorkingString>> files;  // file names, extension included
    WorkingString tracksFile;                                           // tracks.ext
};

// The plan for db's playlists; lists (may be null: one list) tells where
// each playlist list begins, by the playlists that begin one: a playlist
// of db that is none of them continues the list before it. With skipMaster the master playlist is left
// out before any name is claimed: it gets no file and takes no name from
// another playlist. Throws std::bad_alloc.
FilePlan PlanFiles(const ItdbDatabase &db, const ListStarts *lists, std::string_view extension,
                   bool skipMaster = false);

}  // namespace itdb
