#include "support/test_host.h"

#include "itunesdb_host.h"
#include "music_file.h"
#include "string_table.h"

namespace {

bool g_failNextAlloc = false;
unsigned long g_insertsCounted = 0;
unsigned long g_failingInsert = 0;
unsigned long g_musicTestCalls = 0;
void (*g_musicTestHook)(void *) = nullptr;
void *g_musicTestContext = nullptr;

}  // namespace

namespace itdb::test {

void FailNextTableAlloc() { g_failNextAlloc = true; }

void FailTableInsertAfter(unsigned long count) {
    g_insertsCounted = 0;
    g_failingInsert = count;
}

unsigned long MusicTestCalls() { return g_musicTestCalls; }

void OnMusicTest(void (*hook)(void *context), void *context) {
    g_musicTestHook = hook;
    g_musicTestContext = context;
}

}  // namespace itdb::test

extern "C" void *KORUSzHashAlloc(int capacity) {
    // The flag clears itself, so one request fails a single allocation.
    if (g_failNextAlloc) {
        g_failNextAlloc = false;
        return nullptr;
    }
    return itdb_host::AllocTable(capacity);
}

extern "C" int KORUSzHashSetValue(void **pphTable, const char *key, const char *value) {
    // Calls with a null argument are not counted. With a count of 2, the first insert stores, the
    // second fails and the third stores again.
    if (pphTable && *pphTable && key && value && ++g_insertsCounted == g_failingInsert) return -1;
    return itdb_host::SetInTable(pphTable, key, value);
}

extern "C" const char *KORUSzHashGetValue(void *phTable, const char *key) {
    return itdb_host::GetFromTable(phTable, key);
}

extern "C" int KORUSzHashFree(void *phTable) { return itdb_host::FreeTable(phTable); }

extern "C" int BlMAVOIndexIsMusicFile(const char *path) {
    // Counted before the hook runs, so the hook sees this call included.
    ++g_musicTestCalls;
    if (g_musicTestHook) g_musicTestHook(g_musicTestContext);
    return itdb_host::IsMusicFile(path) ? 1 : 0;
}
