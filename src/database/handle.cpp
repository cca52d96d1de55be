// The exported globals and the teardown of a database handle.
#include "database/open_database.h"
#include "itunesdb.h"

extern "C" {

ITDB_API int g_fDebug = 0;
ITDB_API int g_print_result = 0;
ITDB_API void *phItemSet = nullptr;

ITDB_API int CloseiTunesDB(ItdbDatabase *db) { return itdb::OpenDatabase::Close(db); }

}  // extern "C"
