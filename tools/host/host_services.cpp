// The stand-in host services as a shipped host exports them: the string
// table and the music-file test, with C linkage, for the plug-in to find by
// name. The tests export their own, with controls (tests/support/test_host).
#include "itunesdb_host.h"
#include "music_file.h"
#include "string_table.h"

extern "C" void *KORUSzHashAlloc(int capacity) { return itdb_host::AllocTable(capacity); }

extern "C" int KORUSzHashSetValue(void **pphTable, const char *key, const char *value) {
    return itdb_host::SetInTable(pphTable, key, value);
}

extern "C" const char *KORUSzHashGetValue(void *phTable, const char *key) {
    return itdb_host::GetFromTable(phTable, key);
}

extern "C" int KORUSzHashFree(void *phTable) { return itdb_host::FreeTable(phTable); }

extern "C" int BlMAVOIndexIsMusicFile(const char *path) { return itdb_host::IsMusicFile(path) ? 1 : 0; }
