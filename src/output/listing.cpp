/*
 * Prints a parsed database to standard output as an indented listing: the tracks, then the
 * playlists with the track ids they hold. DumpiTunesDB walks the linked lists and hands the
 * strings of each titled record to PrintStrings, and the global g_print_result decides how much
 * both of them print.
 */
#include "output/listing.h"

#include <cstdio>

#include "records/records.h"

namespace itdb {
namespace {

// Slots counted from 0, in the table's order: the title (slot 0) is printed
// bare; slots 1 to 5 show from level 2 on, the rest from level 3 on.
constexpr std::size_t kFirstDetailSlot = 1;
constexpr std::size_t kFirstExtraSlot = 6;

int LevelFor(std::size_t slot) {
    if (slot < kFirstDetailSlot) return 1;
    return slot < kFirstExtraSlot ? 2 : 3;
}

}  // namespace

void PrintStrings(const ItdbStrings *strings) {
    if (!strings) return;
    const int level = g_print_result;
    for (std::size_t slot = 0; slot < kStringSlotCount; ++slot) {
        // LevelFor never falls as the slot grows, so the first slot above the level ends the loop:
        // level 2 prints slots 0 to 5 and stops at 6, level 0 stops before the title.
        if (level < LevelFor(slot)) break;
        const char *text = strings->*kStringSlots[slot].member;
        if (!HasText(text)) continue;
        if (slot == 0) {
            std::printf("\t%s\n", text);
        } else {
            std::printf("\t\t[%s=\"%s\"]\n", kStringSlots[slot].listingLabel, text);
        }
    }
}

}  // namespace itdb

extern "C" ITDB_API int DumpiTunesDB(ItdbDatabase *db, void *) {
    if (!db) return -1;
    if (g_print_result > 0) std::puts("[Items]");
    for (const ItdbTrack *track = db->pFirstTrack; track; track = track->pNext) {
        if (itdb::HasText(track->strings.szTitle)) itdb::PrintStrings(&track->strings);
    }
    if (g_print_result > 0) std::puts("[Playlists]");
    for (const ItdbPlaylist *playlist = db->pFirstPlaylist; playlist; playlist = playlist->pNext) {
        // A playlist without a title loses only its own lines; its items are still listed.
        if (itdb::HasText(playlist->strings.szTitle)) itdb::PrintStrings(&playlist->strings);
        for (const ItdbPlaylistItem *item = playlist->pFirstItem; item; item = item->pNext) {
            if (g_print_result > 0) {
                std::printf("\t\t[track_id=%lu]\n", static_cast<unsigned long>(item->header.track_id));
            }
        }
    }
    return 0;
}
