// Services the host process provides. The library declares them only; they
// are resolved by name from the process that loads it.
#pragma once

// Default visibility: the host exports them to the plug-in it loads.
#define ITDB_HOST_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// String table from text keys to text values behind an opaque handle.
ITDB_HOST_API void *KORUSzHashAlloc(int capacity);
// Takes the place that holds the handle, so the table may move.
ITDB_HOST_API int KORUSzHashSetValue(void **pphTable, const char *key, const char *value);
// The value stored under key, or NULL; owned by the table.
ITDB_HOST_API const char *KORUSzHashGetValue(void *phTable, const char *key);
ITDB_HOST_API int KORUSzHashFree(void *phTable);

// Non-zero when path names a music file.
ITDB_HOST_API int BlMAVOIndexIsMusicFile(const char *path);

#ifdef __cplusplus
}
#endif
