// The stand-in host services as a shipped host exports them: the string
// table and the music-file test, with C linkage, for the plug-in to find by
// name. The tests export their own, with controls (tests/support/test_host).
#include "itunesdb_host.h"
#include "music_file.h"
#include "string_table.h"

using itdb_host::StringTable;

extern "C" void *KORUSzHashAlloc(int capacity) {
    try {
        return new StringTable(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    } catch (...) {
        return nullptr;
    }
}

extern "C" int KORUSzHashSetValue(void **pphTable, const char *key, const char *value) {
    if (!pphTable || !*pphTable || !key || !value) return -1;
    try {
        return static_cast<StringTable *>(*pphTable)->Set(key, value) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

extern "C" const char *KORUSzHashGetValue(void *phTable, const char *key) {
    if (!phTable || !key) return nullptr;
    return static_cast<const StringTable *>(phTable)->Get(key);
}

extern "C" int KORUSzHashFree(void *phTable) {
    delete static_cast<StringTable *>(phTable);
    return 0;
}

extern "C" int BlMAVOIndexIsMusicFile(const char *path) { return itdb_host::IsMusicFile(path) ? 1 : 0; }
