// A database put together record by record in memory, with its track
// index, for tests of what reads the records (listing, export).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "itunesdb.h"

namespace itdb::test {

// The fields the output reads; a null text leaves its slot empty.
struct WantedTrack {
    std::uint32_t id = 0;
    const char *title = nullptr;
    const char *path = nullptr;
    const char *artist = nullptr;
    const char *album = nullptr;
    const char *genre = nullptr;
    std::uint32_t lengthMs = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t sampleRate = 0;
};

class MemoryDatabase {
public:
    MemoryDatabase() {
        if (phItemSet) KORUSzHashFree(phItemSet);
        phItemSet = KORUSzHashAlloc(1024);
    }
    // Frees the records, their texts and the index as after a parse.
    ~MemoryDatabase() { CloseiTunesDB(&db_); }
    MemoryDatabase(const MemoryDatabase &) = delete;
    MemoryDatabase &operator=(const MemoryDatabase &) = delete;

    ItdbDatabase *Db() { return &db_; }

    // Appends a track and, unless told not to, enters it in the index.
    ItdbTrack &AddTrack(const WantedTrack &wanted, bool indexed = true) {
        ItdbTrack &track = Append(db_.pFirstTrack);
        track.header.id = wanted.id;
        track.header.length = wanted.lengthMs;
        track.header.bitrate = wanted.bitrate;
        track.header.sample_rate = wanted.sampleRate;
        SetText(track.strings, &ItdbStrings::szTitle, wanted.title);
        SetText(track.strings, &ItdbStrings::szPath, wanted.path);
        SetText(track.strings, &ItdbStrings::szArtist, wanted.artist);
        SetText(track.strings, &ItdbStrings::szAlbum, wanted.album);
        SetText(track.strings, &ItdbStrings::szGenre, wanted.genre);
        if (indexed) {
            Index(std::to_string(wanted.id), std::to_string(reinterpret_cast<std::uintptr_t>(&track)));
        }
        return track;
    }

    // Appends a playlist (name may be null) with one item per track id.
    ItdbPlaylist &AddPlaylist(const char *name, const std::vector<std::uint32_t> &trackIds) {
        ItdbPlaylist &playlist = Append(db_.pFirstPlaylist);
        SetText(playlist.strings, &ItdbStrings::szTitle, name);
        for (std::uint32_t id : trackIds) Append(playlist.pFirstItem).header.track_id = id;
        return playlist;
    }

    // Any key and value, as a damaged index might hold them.
    void Index(const std::string &key, const std::string &value) {
        KORUSzHashSetValue(&phItemSet, key.c_str(), value.c_str());
    }

    static void SetText(ItdbStrings &strings, char *ItdbStrings::*slot, const char *text) {
        std::free(strings.*slot);
        strings.*slot = text ? strdup(text) : nullptr;
    }

private:
    template <typename Record>
    static Record &Append(Record *&head) {
        Record **link = &head;
        while (*link) link = &(*link)->pNext;
        *link = static_cast<Record *>(std::calloc(1, sizeof(Record)));
        if (!*link) std::abort();
        return **link;
    }

    ItdbDatabase db_{};
};

}  // namespace itdb::test
