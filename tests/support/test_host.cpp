#include "support/test_host.h"

#include "itunesdb_host.h"
#include "music_file.h"
#include "string_table.h"

using itdb_host::StringTable;

namespace {

bool g_failNextAlloc = false;
unsigned long g_insertsCounted = 0;
unsigned long g_failingInsert = 0;
unsigned long g_musicTestCalls = 0;

}  // namespace

namespace itdb::test {

void FailNextTableAlloc() { g_failNextAlloc = true; }

void FailTableInsertAfter(unsigned long count) {
    g_insertsCounted = 0;
    g_failingInsert = count;
}

unsigned long MusicTestCalls() { return g_musicTestCalls; }

}  // namespace itdb::test

extern "C" void *KORUSzHashAlloc(int capacity) {
    if (g_failNextAlloc) {
        g_failNextAlloc = false;
        return nullptr;
    }
    try {
        return new StringTable(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    } catch (...) {
        return nullptr;
    }
}

extern "C" int KORUSzHashSetValue(void **pphTable, const char *key, const char *value) {
    if (!pphTable || !*pphTable || !key || !value) return -1;
    if (++g_insertsCounted == g_failingInsert) return -1;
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

extern "C" int BlMAVOIndexIsMusicFile(const char *path) {
    ++g_musicTestCalls;
    return itdb_host::IsMusicFile(path) ? 1 : 0;
}
