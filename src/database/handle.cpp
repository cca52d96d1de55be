// The exported globals and the teardown of a database handle.
#include "database/open_database.h"
#include "itunesdb.h"
#include "records/records.h"

extern "C" {

ITDB_API int g_fDebug = 0;
ITDB_API int g_print_result = 0;
ITDB_API void *phItemSet = nullptr;

ITDB_API int CloseiTunesDB(ItdbDatabase *db) {
    if (!db) return -1;
    itdb::FreeRecords(db);
    itdb::ReleaseOpenDatabase(db);
    return 0;
}

}  // extern "C"
