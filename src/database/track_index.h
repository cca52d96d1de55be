// The track index in the host's table: one entry per track, the track's id
// in decimal as the key and the record's address in decimal as the value.
// The walk enters tracks and the export finds them, both through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// Room for any 64-bit number in decimal and its terminating zero.
inline constexpr std::size_t kIndexTextCapacity = 24;

using IndexText = char[kIndexTextCapacity];

// The capacity the table is asked for when an open makes it; the host's
// table grows past it.
inline constexpr int kIndexCapacity = 1024;

// The key under which the track with this id is entered.
void IndexKey(IndexText &key, std::uint32_t trackId);

// Enters track under its id in the table phItemSet holds: 0, or -1 when
// the table did not take the entry.
int EnterInIndex(const ItdbTrack *track);
// The same, with the id given rather than read from the record.
int EnterInIndex(std::uint32_t trackId, const ItdbTrack *track);

// The tracks of one walk, entered in the host's table once the walk is
// done rather than each as it is read. In a large table every insert
// misses the caches, which the walk's reads and records fill between two
// tracks; made one after another, the inserts find the table there (a
// million-track open about a tenth faster, as fast per track as one of
// 100,000). Kept in blocks of working memory: when one cannot be had, the
// caller enters what is kept and the track itself.
class DeferredIndex {
public:
    DeferredIndex() = default;
    ~DeferredIndex() { Release(); }
    DeferredIndex(const DeferredIndex &) = delete;
    DeferredIndex &operator=(const DeferredIndex &) = delete;

    // Keeps track, read at offset, to be entered later; false when there
    // was no memory for it.
    bool Keep(const ItdbTrack *track, std::uint32_t offset) {
        if (!last_ || last_->count == kPerBlock) {
            if (!Grow()) return false;
        }
        last_->entries[last_->count++] = {track, track->header.id, offset};
        return true;
    }
    // Enters every track kept, in the order kept; lost(offset) for each the
    // table did not take. Nothing is kept any more before lost is called.
    template <typename Lost>
    void Enter(Lost lost) {
        Block *b = first_;
        first_ = last_ = nullptr;
        while (b) {
            for (std::size_t i = 0; i < b->count; ++i)
                if (EnterInIndex(b->entries[i].id, b->entries[i].track) != 0) lost(b->entries[i].offset);
            Block *next = b->next;
            FreeBlock(b);
            b = next;
        }
    }

private:
    struct Kept {
        const ItdbTrack *track;
        std::uint32_t id;
        std::uint32_t offset;
    };
    // About 64 KiB a block.
    static constexpr std::size_t kPerBlock = 4095;
    struct Block {
        Block *next;
        std::size_t count;
        Kept entries[kPerBlock];
    };

    bool Grow();
    static void FreeBlock(Block *b);
    void Release();

    Block *first_ = nullptr;
    Block *last_ = nullptr;
};

// The record a value text names: null when the text is not a whole
// unsigned decimal number, or is zero.
const ItdbTrack *TrackFromIndexValue(const char *value);

// The track entered under trackId; null when there is no table, the id is
// not there or its value names no record.
const ItdbTrack *FindInIndex(std::uint32_t trackId);

}  // namespace itdb
