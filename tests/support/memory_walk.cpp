/*
 * Walks an in-memory image through the library's own reader, which can only be built once Begin
 * has made db the open database.
 */
#include "support/memory_walk.h"

#include "database/open_database.h"
#include "reader/reader.h"
#include "reader/walk.h"

namespace itdb {

int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size) {
    if (!db) return -1;
    int refused = 0;
    OpenDatabase *open = OpenDatabase::Begin(db, refused);
    if (!open) return -1;
    Reader reader(*open);
    reader.OverImage(image, size);
    return reader.Result(WalkChunks(reader));
}

}  // namespace itdb
