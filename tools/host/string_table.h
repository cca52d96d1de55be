// The stand-in host's string table: open addressing over a power-of-two
// array of 16-byte slots, each a hash and the place of its entry, the key
// and the value copied side by side into large text blocks. A media server
// indexes 100,000 tracks with it on every open, so an insert costs one
// slot, one copy into a block and no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace itdb_host {

class StringTable {
public:
    explicit StringTable(std::size_t capacity) {
        std::size_t n = 16;
        while (n < capacity + capacity / 2) n *= 2;
        slots_.resize(n);
    }

    bool Set(const char *key, const char *value) {
        const std::size_t keyLength = std::strlen(key);
        const std::uint64_t hash = Hash(key, keyLength);
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
        Slot &slot = slots_[FindIndex(hash, key)];
        // A replaced entry stays in its block until the table goes.
        const char *entry = CopyEntry(key, keyLength, value, std::strlen(value));
        if (!entry) return false;
        if (!slot.entry) ++used_;
        slot.hash = hash;
        slot.entry = entry;
        return true;
    }

    const char *Get(const char *key) const {
        const std::size_t keyLength = std::strlen(key);
        const Slot &slot = slots_[FindIndex(Hash(key, keyLength), key)];
        return slot.entry ? slot.entry + keyLength + 1 : nullptr;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const char *entry = nullptr;  // the key, its zero, the value, its zero; empty slot when null
    };

    static constexpr std::size_t kBlockSize = 256 * 1024;

    // FNV-1a, finished with a multiply so the low bits that pick a slot mix
    // every byte of short decimal keys.
    static std::uint64_t Hash(const char *s, std::size_t n) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001b3ULL;
        return (h ^ (h >> 29)) * 0xbf58476d1ce4e5b9ULL;
    }

    // The slot that holds key, or the empty slot where it would go.
    std::size_t FindIndex(std::uint64_t hash, const char *key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = (hash >> 7) & mask;; i = (i + 1) & mask) {
            const Slot &slot = slots_[i];
            if (!slot.entry || (slot.hash == hash && std::strcmp(slot.entry, key) == 0)) return i;
        }
    }

    void Grow() {
        std::vector<Slot> bigger(slots_.size() * 2);
        const std::size_t mask = bigger.size() - 1;
        for (const Slot &slot : slots_) {
            if (!slot.entry) continue;
            std::size_t i = (slot.hash >> 7) & mask;
            while (bigger[i].entry) i = (i + 1) & mask;
            bigger[i] = slot;
        }
        slots_.swap(bigger);
    }

    const char *CopyEntry(const char *key, std::size_t keyLength, const char *value, std::size_t valueLength) {
        const std::size_t n = keyLength + 1 + valueLength + 1;
        if (n > left_) {
            const std::size_t size = n > kBlockSize ? n : kBlockSize;
            blocks_.emplace_back(new (std::nothrow) char[size]);
            if (!blocks_.back()) {
                blocks_.pop_back();
                return nullptr;
            }
            next_ = blocks_.back().get();
            left_ = size;
        }
        char *entry = next_;
        std::memcpy(entry, key, keyLength + 1);
        std::memcpy(entry + keyLength + 1, value, valueLength + 1);
        next_ += n;
        left_ -= n;
        return entry;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *next_ = nullptr;
    std::size_t left_ = 0;
};

// The table's four host services, as every host exports them (with C
// linkage, under their names, each around its own controls): no exception
// and no null handle or text crosses into the library.
inline void *AllocTable(int capacity) {
    try {
        return new StringTable(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    } catch (...) {
        return nullptr;
    }
}

inline int SetInTable(void **pphTable, const char *key, const char *value) {
    if (!pphTable || !*pphTable || !key || !value) return -1;
    try {
        return static_cast<StringTable *>(*pphTable)->Set(key, value) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

inline const char *GetFromTable(void *phTable, const char *key) {
    if (!phTable || !key) return nullptr;
    return static_cast<const StringTable *>(phTable)->Get(key);
}

inline int FreeTable(void *phTable) {
    delete static_cast<StringTable *>(phTable);
    return 0;
}

}  // namespace itdb_host
