/*
 * libitunesdb host services: the five functions the library imports from the
 * process that loads it. The library does not define them; a host defines
 * each one, with C linkage, and exports it from its executable (for
 * example linked with -rdynamic, or CMake's ENABLE_EXPORTS) so the
 * plug-in finds it by name when it is loaded.
 *
 * The library calls them only from inside OpeniTunesDB[Ex] and CloseiTunesDB
 * (the string table), and SaveiTunesDB[Ex] and ExportiTunesDB (the table's
 * lookups and the music-file test), on the calling thread, one call at a
 * time. Of their
 * results it relies on these: KORUSzHashAlloc's NULL (no table),
 * KORUSzHashSetValue's 0 (stored; anything else fails the open),
 * KORUSzHashGetValue's NULL (no entry) and BlMAVOIndexIsMusicFile's zero
 * or non-zero.
 */
#ifndef ITUNESDB_HOST_H
#define ITUNESDB_HOST_H

/* Default visibility: the host exports them to the plug-in it loads. */
#if defined(__GNUC__)
#define ITDB_HOST_API __attribute__((visibility("default")))
#else
#define ITDB_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The string table: text keys to text values behind an opaque handle (null
 * stands for no table). The library keeps its track index in one, in the
 * global phItemSet: the key is a track's id and the value its record's
 * address, both as unsigned decimal text.
 */

/* A new, empty table, or NULL when it cannot be made. The library passes
 * 1024 as a hint; the table must hold any number of entries. The table is
 * the host's and goes only through KORUSzHashFree. */
ITDB_HOST_API void *KORUSzHashAlloc(int capacity);

/* Stores value under key, replacing an earlier value. The library passes the
 * place that holds the handle (&phItemSet), so the table may move and put
 * a new handle there; the library reads phItemSet afresh before each call.
 * key and value are the library's and temporary: the table keeps copies.
 * Returns 0 when the entry is stored, anything else when it is not (no
 * memory, for one): the library then counts that track as lost, and
 * OpeniTunesDB returns -1. */
ITDB_HOST_API int KORUSzHashSetValue(void **pphTable, const char *key, const char *value);

/* The value stored under key, or NULL when there is none. The text stays
 * the table's: the library only reads it, and not after the next call that
 * changes or frees the table. */
ITDB_HOST_API const char *KORUSzHashGetValue(void *phTable, const char *key);

/* Frees the table and every text in it. The library passes only handles
 * that KORUSzHashAlloc gave, never NULL, once each. The result is not
 * looked at. */
ITDB_HOST_API int KORUSzHashFree(void *phTable);

/* Non-zero when the track at path (a track's szPath, '/'-separated, owned
 * by the library) is a music file and belongs in the playlists SaveiTunesDB
 * writes; zero leaves it out. How that is decided is the host's choice. */
ITDB_HOST_API int BlMAVOIndexIsMusicFile(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* ITUNESDB_HOST_H */
