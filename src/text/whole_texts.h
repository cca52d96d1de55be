// The whole texts of the slots that cut them: a text longer than its
// record's slot keeps its cut form in the slot (the records' layout is
// the ABI's) and its whole form here, carved from the same arena, so that
// the outputs write it whole.
#pragma once

#include <functional>
#include <unordered_map>
#include <utility>

#include "common/working_allocator.h"

namespace itdb {

class WholeTexts {
public:
    // slot's text is the cut form of whole. Throws std::bad_alloc.
    void Note(const char *slot, const char *whole) { map_[slot] = whole; }

    // The whole text of a slot's text: the one noted for it, else the
    // slot's own (null stays null).
    const char *Of(const char *slot) const {
        if (map_.empty() || !slot) return slot;
        const auto found = map_.find(slot);
        return found == map_.end() ? slot : found->second;
    }

    std::size_t Count() const { return map_.size(); }

private:
    using Entry = std::pair<const char *const, const char *>;
    std::unordered_map<const char *, const char *, std::hash<const char *>, std::equal_to<const char *>,
                       WorkingAllocator<Entry>>
        map_;
};

}  // namespace itdb
