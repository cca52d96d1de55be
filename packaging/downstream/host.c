/* The host services this program provides to the library it loads,
 * declared by the installed itunesdb_host.h: a small chained hash table of
 * copied texts, and a music-file test by the file name's extension. */
#include <itunesdb_host.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

typedef struct Entry {
    char *key;
    char *value;
    struct Entry *next;
} Entry;

/* The bucket array never grows after KORUSzHashAlloc; more entries only lengthen the chains. The
   handle therefore stays the same for the table's whole life, and KORUSzHashSetValue never writes
   a new one through pphTable. */
typedef struct Table {
    size_t bucket_count;
    Entry **buckets;
} Table;

static char *copy_text(const char *text) {
    size_t size = strlen(text) + 1;
    char *copy = malloc(size);
    if (copy) memcpy(copy, text, size);
    return copy;
}

/* Multiplies by 33 and adds each byte, letting size_t wrap. With 1024 buckets the key "12" gives
   5381 * 33 + 49 = 177622, then 177622 * 33 + 50 = 5861576, so bucket 200. */
static Entry **bucket_of(const Table *table, const char *key) {
    size_t hash = 5381;
    for (const unsigned char *p = (const unsigned char *)key; *p; ++p) hash = hash * 33 + *p;
    return &table->buckets[hash % table->bucket_count];
}

void *KORUSzHashAlloc(int capacity) {
    Table *table = malloc(sizeof *table);
    if (!table) return NULL;
    /* At least one bucket, since bucket_of takes the remainder by this count. */
    table->bucket_count = capacity > 0 ? (size_t)capacity : 1;
    table->buckets = calloc(table->bucket_count, sizeof *table->buckets);
    if (!table->buckets) {
        free(table);
        return NULL;
    }
    return table;
}

int KORUSzHashSetValue(void **pphTable, const char *key, const char *value) {
    if (!pphTable || !*pphTable || !key || !value) return -1;
    Entry **bucket = bucket_of(*pphTable, key);
    /* Copied before the search, so that running out of memory leaves an earlier value in place. */
    char *value_copy = copy_text(value);
    if (!value_copy) return -1;
    for (Entry *e = *bucket; e; e = e->next) {
        if (strcmp(e->key, key) == 0) {
            free(e->value);
            e->value = value_copy;
            return 0;
        }
    }
    Entry *entry = malloc(sizeof *entry);
    char *key_copy = copy_text(key);
    /* Either allocation may have failed alone; free accepts NULL, so one path releases whatever
       was obtained. */
    if (!entry || !key_copy) {
        free(entry);
        free(key_copy);
        free(value_copy);
        return -1;
    }
    entry->key = key_copy;
    entry->value = value_copy;
    entry->next = *bucket;
    *bucket = entry;
    return 0;
}

/* The text returned is the entry's own copy, valid until that key is set again or the table is
   freed. */
const char *KORUSzHashGetValue(void *phTable, const char *key) {
    if (!phTable || !key) return NULL;
    for (const Entry *e = *bucket_of(phTable, key); e; e = e->next)
        if (strcmp(e->key, key) == 0) return e->value;
    return NULL;
}

int KORUSzHashFree(void *phTable) {
    Table *table = phTable;
    if (!table) return 0;
    for (size_t i = 0; i < table->bucket_count; ++i) {
        for (Entry *e = table->buckets[i]; e;) {
            /* Read before the entry that holds it is freed. */
            Entry *next = e->next;
            free(e->key);
            free(e->value);
            free(e);
            e = next;
        }
    }
    free(table->buckets);
    free(table);
    return 0;
}

int BlMAVOIndexIsMusicFile(const char *path) {
    static const char *const music[] = {"mp3", "m4a", "m4b", "m4p", "aac", "aa", "aif", "aiff", "wav"};
    const char *name = path ? strrchr(path, '/') : NULL;
    name = name ? name + 1 : path;
    const char *dot = name ? strrchr(name, '.') : NULL;
    /* A leading dot starts a name, not an extension: "/x/.mp3" gives 0, "/x/a.MP3" gives 1. */
    if (!dot || dot == name) return 0;
    for (size_t i = 0; i < sizeof music / sizeof music[0]; ++i)
        if (strcasecmp(dot + 1, music[i]) == 0) return 1;
    return 0;
}
