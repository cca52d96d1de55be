// Placeholder listing and export until the output lands.
#include "itunesdb.h"

extern "C" ITDB_API int DumpiTunesDB(ItdbDatabase *db, void *) { return db ? 0 : -1; }
extern "C" ITDB_API int SaveiTunesDB(ItdbDatabase *db, const char *outdir, const char *) {
    return db && outdir ? 0 : -1;
}
