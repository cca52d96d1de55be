// The version the library says it is, from the header it was built with.
#include "itunesdb.h"

#define ITDB_TEXT2(x) #x
#define ITDB_TEXT(x) ITDB_TEXT2(x)

extern "C" ITDB_API const char *ItdbVersion(void) {
    return ITDB_TEXT(ITUNESDB_VERSION_MAJOR) "." ITDB_TEXT(ITUNESDB_VERSION_MINOR) "." ITDB_TEXT(
        ITUNESDB_VERSION_PATCH);
}
