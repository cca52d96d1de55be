// The exported globals and the teardown of a database handle.
#include "itunesdb.h"
#include "reader/database_state.h"
#include "reader/records.h"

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
