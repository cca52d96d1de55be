// The exported globals and the teardown of a database handle.
#include "host/host_services.h"
#include "itunesdb.h"
#include "reader/records.h"

extern "C" {

ITDB_API int g_fDebug = 0;
ITDB_API int g_print_result = 0;
ITDB_API void *phItemSet = nullptr;

ITDB_API int CloseiTunesDB(ItdbDatabase *db) {
    if (!db) return -1;
    itdb::FreeRecords(db);
    if (phItemSet) {
        KORUSzHashFree(phItemSet);
        phItemSet = nullptr;
    }
    return 0;
}

}  // extern "C"
