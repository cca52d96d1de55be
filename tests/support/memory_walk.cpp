#include "support/memory_walk.h"

#include "support/read_knobs.h"

namespace itdb {

int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size) {
    ReadKnobs knobs;
    knobs.image = image;
    knobs.imageSize = size;
    const TunedReads tuned(knobs);
    // No path: no player's files beside it.
    return OpeniTunesDB(nullptr, db);
}

}  // namespace itdb
