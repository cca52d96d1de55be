/*
 * libitunesdb: reads a music player's iTunesDB file into plain C records,
 * prints a listing and writes .m3u playlist files.
 *
 * The host process loads the library, provides the host services it
 * imports (a string table and a music-file test) and drives it through
 * the functions and the three globals below. Every function returns 0 on success
 * and -1 on failure. The host services are declared in itunesdb_host.h.
 *
 * One open database per process: the track index and the globals are
 * shared by every handle. A handle is open from the start of an
 * OpeniTunesDB that got a handle with empty lists, whatever that call
 * returns, until CloseiTunesDB of that handle: call CloseiTunesDB after
 * every OpeniTunesDB, failed or not. While one handle is open, an
 * OpeniTunesDB on another returns -1, logs a line and touches nothing
 * (neither that handle nor phItemSet); CloseiTunesDB of a handle that is
 * not the open one frees that handle's records and leaves the open one's
 * index alone. Never call into the library from two threads at once.
 *
 * Errors go to the system log (syslog, LOG_ERR), never to the terminal by
 * themselves: a host that calls openlog with LOG_PERROR sees them on
 * standard error too, and one that masks LOG_ERR with setlogmask keeps
 * them out; the reports (ItdbError, below) give a host the causes to word its
 * own messages. The library never opens or configures the log.
 *
 * The library never changes a signal's disposition. A host that has the
 * library write files should ignore SIGXFSZ: under a file-size limit the
 * write that meets it then fails with "File too large", logged for that
 * file like any other write error, instead of the signal killing the host.
 *
 * The header parts below are packed to the file's layout, so their 64-bit
 * fields (identity, dbid, dbid2, sample_count, playlist_id) lie at
 * unaligned offsets. Read them by value (the field itself, memcpy, or a
 * copy of the struct); never through a pointer to the field, which may
 * fault or be miscompiled.
 */
#ifndef ITUNESDB_H
#define ITUNESDB_H

#include <stddef.h>
#include <stdint.h>

#if defined(ITDB_BUILDING_LIBRARY)
#define ITDB_API __attribute__((visibility("default")))
#else
#define ITDB_API
#endif

/* The version of this header. The library a host loads says its own through
 * ItdbVersion(); a release that adds functions adds a symbol version node
 * ITUNESDB_MAJOR.MINOR, so the library a host links against is never older
 * than the functions it calls. ITUNESDB_VERSION_NUMBER grows with every
 * release: MAJOR * 1000000 + MINOR * 1000 + PATCH (0.4.0 is 4000). */
#define ITUNESDB_VERSION_MAJOR 0
#define ITUNESDB_VERSION_MINOR 4
#define ITUNESDB_VERSION_PATCH 0
#define ITUNESDB_VERSION_NUMBER \
    (ITUNESDB_VERSION_MAJOR * 1000000 + ITUNESDB_VERSION_MINOR * 1000 + ITUNESDB_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Header parts keep the file's byte layout (from chunk offset 16 on) so one
 * copy fills them; the decoders then convert each field in place. */
#pragma pack(push, 1)

/* mhbd chunk offsets 16..71 */
typedef struct ItdbDatabaseHeader {
    uint32_t itunes_version;
    uint32_t child_count;
    uint64_t identity;
    uint8_t unk[38];
    uint16_t language;
} ItdbDatabaseHeader;

/* mhit chunk offsets 16..259 */
typedef struct ItdbTrackHeader {
    uint32_t id;
    uint32_t visible;
    uint32_t filetype;
    uint8_t type1;
    uint8_t type2;
    uint8_t compilation_flag;
    uint8_t rating;
    uint32_t last_mtime;
    uint32_t size;
    uint32_t length;
    uint32_t track_number;
    uint32_t total_tracks;
    uint32_t year;
    uint32_t bitrate;
    uint32_t sample_rate;
    uint32_t volume;
    uint32_t start_time;
    uint32_t stop_time;
    uint32_t soundcheck;
    uint32_t play_count;
    uint32_t play_count2;
    uint32_t last_played_time;
    uint32_t disc_number;
    uint32_t total_discs;
    uint32_t userid;
    uint32_t date_added;
    uint32_t bookmark_time;
    uint64_t dbid;
    uint8_t checked;
    uint8_t application_rating;
    uint16_t BPM;
    uint16_t artwork_count;
    uint16_t unk9;
    uint32_t artwork_size;
    uint32_t unk11;
    uint32_t sample_rate2;
    uint32_t date_released;
    uint16_t unk14_1;
    uint16_t unk14_2;
    uint32_t unk15;
    uint32_t unk16;
    uint32_t skip_count;
    uint32_t last_skipped;
    uint8_t has_artwork;
    uint8_t skip_when_shuffling;
    uint8_t remember_playback_position;
    uint8_t flag4;
    uint64_t dbid2;
    uint8_t lyrics_flag;
    uint8_t movie_file_flag;
    uint8_t played_mark;
    uint8_t unk18;
    uint32_t unk21;
    int32_t pregap;
    uint64_t sample_count;
    uint32_t unk25;
    uint32_t postgap;
    uint32_t unk27;
    uint32_t media_type;
    uint32_t season_number;
    uint32_t episode_number;
    uint32_t unk31;
    uint32_t unk32;
    uint32_t unk33;
    uint32_t unk34;
    uint32_t unk35;
    uint32_t unk36;
    uint32_t unk37;
    uint32_t gaplessData;
    uint32_t unk38;
    uint16_t gaplessTrackFlag;
    uint16_t gaplessAlbumFlag;
} ItdbTrackHeader;

/* mhyp chunk offsets 16..47 */
typedef struct ItdbPlaylistHeader {
    uint32_t item_count;
    uint8_t is_master;
    uint8_t unk[3];
    uint32_t timestamp;
    uint64_t playlist_id;
    uint32_t unk3;
    uint16_t unk4;
    uint16_t podcast_flag;
    uint32_t list_sort_order;
} ItdbPlaylistHeader;

/* mhip chunk offsets 16..35 */
typedef struct ItdbPlaylistItemHeader {
    uint32_t podcast_grouping_flag;
    uint32_t group_id;
    uint32_t track_id;
    uint32_t timestamp;
    uint32_t podcast_grouping_reference;
} ItdbPlaylistItemHeader;

#pragma pack(pop)

/* One owned, NUL-terminated UTF-8 text per kept string type; NULL when the
 * record has no string of that type. The file's UTF-16 is decoded into
 * whole characters as far as the slot holds them (at most its size less
 * one, from the text's first 512 units); a surrogate that is not half of a
 * pair becomes U+FFFD, and the text goes on after it. A text its slot cuts
 * is kept whole beside the record too (from its first 2028 units), and the
 * scrobbler log, the tables, the library XML and the playlists' comment
 * lines (#title: and the others, #EXTINF) and names write that whole
 * text. */
typedef struct ItdbStrings {
    char *szTitle;               /* type 1 (a playlist's name) */
    char *szPath;                /* type 2, '/'-separated */
    char *szAlbum;               /* type 3 */
    char *szArtist;              /* type 4 */
    char *szGenre;               /* type 5 */
    char *szFiletype;            /* type 6 */
    char *szEQ;                  /* type 7 */
    char *szComment;             /* type 8 */
    char *szCategory;            /* type 9 */
    char *szComposer;            /* type 12 */
    char *szGrouping;            /* type 13 */
    char *szDescription;         /* type 14 */
    char *szPodcastEnclosureURL; /* type 15 */
    char *szPodcastRSSURL;       /* type 16 */
    char *szChapter;             /* type 17 */
    char *szSubtitle;            /* type 18 */
    char *szShow;                /* type 19 */
    char *szEpisode;             /* type 20 */
    char *szTVNetwork;           /* type 21 */
    char *szAlbumArtist;         /* type 22 */
    char *szSmartPlaylistData;   /* type 50 */
    char *szSmartPlaylistRules;  /* type 51 */
    char *szSmartPlaylistIndex;  /* type 52 */
} ItdbStrings;

/* The header parts mirror the file byte for byte. */
#if defined(__cplusplus)
#define ITDB_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ITDB_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
/* C99: an array of negative size fails the compile; the line keeps names
 * apart. */
#define ITDB_STATIC_ASSERT_NAME2(line) itdb_static_assert_##line
#define ITDB_STATIC_ASSERT_NAME(line) ITDB_STATIC_ASSERT_NAME2(line)
#define ITDB_STATIC_ASSERT(c, m) typedef char ITDB_STATIC_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif
ITDB_STATIC_ASSERT(sizeof(ItdbDatabaseHeader) == 56, "mhbd header part is 56 bytes");
ITDB_STATIC_ASSERT(offsetof(ItdbDatabaseHeader, identity) == 24 - 16, "identity at chunk offset 24");
ITDB_STATIC_ASSERT(offsetof(ItdbDatabaseHeader, language) == 70 - 16, "language at chunk offset 70");
ITDB_STATIC_ASSERT(sizeof(ItdbTrackHeader) == 244, "mhit header part is 244 bytes");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, length) == 40 - 16, "length at chunk offset 40");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, bitrate) == 56 - 16, "bitrate at chunk offset 56");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, sample_rate) == 60 - 16, "sample_rate at chunk offset 60");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, dbid) == 112 - 16, "dbid at chunk offset 112");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, dbid2) == 168 - 16, "dbid2 at chunk offset 168");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, sample_count) == 188 - 16, "sample_count at chunk offset 188");
ITDB_STATIC_ASSERT(offsetof(ItdbTrackHeader, gaplessAlbumFlag) == 258 - 16, "last field at chunk offset 258");
ITDB_STATIC_ASSERT(sizeof(ItdbPlaylistHeader) == 32, "mhyp header part is 32 bytes");
ITDB_STATIC_ASSERT(offsetof(ItdbPlaylistHeader, playlist_id) == 28 - 16, "playlist_id at chunk offset 28");
ITDB_STATIC_ASSERT(offsetof(ItdbPlaylistHeader, list_sort_order) == 44 - 16, "list_sort_order at chunk offset 44");
ITDB_STATIC_ASSERT(sizeof(ItdbPlaylistItemHeader) == 20, "mhip header part is 20 bytes");
ITDB_STATIC_ASSERT(offsetof(ItdbPlaylistItemHeader, track_id) == 24 - 16, "track_id at chunk offset 24");
ITDB_STATIC_ASSERT(sizeof(ItdbStrings) == 23 * sizeof(char *), "23 string slots");

typedef struct ItdbTrack {
    ItdbTrackHeader header;
    ItdbStrings strings;
    struct ItdbTrack *pNext;
} ItdbTrack;

typedef struct ItdbPlaylistItem {
    ItdbPlaylistItemHeader header;
    ItdbStrings strings;
    struct ItdbPlaylistItem *pNext;
} ItdbPlaylistItem;

typedef struct ItdbPlaylist {
    ItdbPlaylistHeader header;
    ItdbStrings strings;
    ItdbPlaylistItem *pFirstItem;
    struct ItdbPlaylist *pNext;
} ItdbPlaylist;

/* Owned by the host: zero it before the first OpeniTunesDB. */
typedef struct ItdbDatabase {
    ItdbDatabaseHeader header;
    ItdbTrack *pFirstTrack;
    ItdbPlaylist *pFirstPlaylist;
} ItdbDatabase;

/* Non-zero: print a trace of the parse on standard output. */
ITDB_API extern int g_fDebug;
/* Verbosity of the listing and of the export's progress lines; 0 (the
 * default) prints nothing. Above 0: the export's progress lines and the
 * listing's headings, titles and item track ids; above 1 also the
 * listing's slots 2 to 6; above 2 every slot. */
ITDB_API extern int g_print_result;
/* The track index: a host string table from track id to track record. */
ITDB_API extern void *phItemSet;

/* The version of the library loaded, "MAJOR.MINOR.PATCH" (the numbers of
 * the ITUNESDB_VERSION_ macros of the header it was built with): a static
 * text, never freed. Symbol version ITUNESDB_0.4. */
ITDB_API const char *ItdbVersion(void);

/* Parses the file at path into db, whose lists must be empty; then, when
 * it returns 0 for the database itself, takes in the player's own files
 * beside it (see "The player's own files" below), which never change the
 * result. Returns 0 when the whole file was read and every record, text
 * and track index entry it holds was kept. Returns -1 for a missing handle
 * (nothing logged) and, with a log line, for a handle whose lists are not
 * empty, another handle open, a file that cannot be opened or read to its
 * end or is damaged, and when memory ran out or the host's table refused
 * an entry: the read then goes on to the end of the file, logs "out of
 * memory at" with the first offset where something was lost, and keeps in
 * db every record it could make. After -1 the handle may hold the records
 * read; either way CloseiTunesDB follows. */
ITDB_API int OpeniTunesDB(const char *path, ItdbDatabase *db);
/* Frees every record and the track index; db may be opened again. The
 * open database's records go with the memory the open carved them from; a
 * handle that is not the open one (records a host linked into it by hand)
 * has each record and each text freed with free(): such records and their
 * texts must come from malloc (or calloc, realloc, strdup). */
ITDB_API int CloseiTunesDB(ItdbDatabase *db);
/* Prints the records on standard output at the g_print_result level. */
ITDB_API int DumpiTunesDB(ItdbDatabase *db, void *unused);
/* Writes tracks.m3u and one playlist file per playlist into outdir, which
 * it creates with its missing parents (a symbolic link given as outdir is
 * followed); prefix (may be NULL) goes in front of every track's path.
 * A playlist is its name and k, its place among the playlists of that name
 * in its own playlist list: the same (name, k) in a later list (real
 * databases hold every playlist twice) writes the same file, once, with
 * the last one's content; any other takes the first of NAME.m3u,
 * NAME~2.m3u, ... not yet taken in this call, compared with every letter
 * folded by its Unicode simple case folding, as FAT, exFAT and NTFS
 * compare names (NAME: ' ', '/', control characters and what FAT, exFAT
 * and NTFS refuse (\ : * ? " < > |) as '_', at most 240 bytes, trailing
 * dots dropped, a reserved device name such as CON, CONIN$ or COM1 with a
 * '_' after it). From
 * g_print_result 1 it prints "creating PATH ..." on stdout per playlist.
 * Each file is written whole or not at all: its bytes go to a temporary in
 * outdir (unnamed where the file system has such files, else a hidden
 * ".NAME.libitunesdb-XXXXXX", locked while its writer lives, so that a
 * host may remove one left by a process killed outright), which takes the
 * file's name only once complete, so the
 * previous file stays as it was until then. A file that cannot be written
 * (a link, a directory, a FIFO or a file with other links where it goes is
 * refused and left as it was) is logged with its cause and the other files
 * are still written; a failure of the device (ENOSPC, EDQUOT, EROFS, EIO)
 * ends the save at that file. The library installs no signal handlers: an
 * interrupted save leaves every file either as it was or complete, and at
 * most one hidden temporary where unnamed ones are not supported. Returns
 * 0, or -1 when outdir cannot be made or opened or any file failed. */
ITDB_API int SaveiTunesDB(ItdbDatabase *db, const char *outdir, const char *prefix);

/*
 * What went wrong, in every report alike (the member cause of
 * ItdbOpenReport, ItdbSaveReport, ItdbExportReport and
 * ItdbPlayerFileFailure; symbol version ITUNESDB_0.4). A report given to a
 * call is filled whatever the call returns, options refused included, as
 * long as its size can be read (at least sizeof(size_t)); a call that
 * returned 0 leaves code ITDB_E_NONE.
 *
 * code: one of ITDB_E_* below, the first cause met. Refusals have codes of
 * their own: system_errno is 0 for them, never a borrowed errno value.
 * system_errno: the system's errno where the system failed (open, read,
 * write, mkdir, ...; ENOMEM for memory), else 0.
 * offset: where in the database image (the inflated one for a compressed
 * database) the read failed, 0 where that does not apply.
 * path: the file or directory the cause is about, NULL where none. Its
 * bytes belong to the library: an open's report keeps its path until the
 * next OpeniTunesDB[Ex], a save's until the next SaveiTunesDB[Ex], an
 * export's until the next ExportiTunesDB; a player's file failure's until
 * CloseiTunesDB. Copy it to keep it longer.
 *
 * ItdbErrorString(code) words each code in English, as a cause that
 * follows the path it is about ("cannot write 'x.m3u': is a symbolic
 * link"); the system's own words for system_errno (strerror) go after it
 * where it is not 0. The text is static: never freed, never changed.
 */
enum ItdbErrorCode {
    ITDB_E_NONE = 0,                /* no failure */
    ITDB_E_INVALID_ARGUMENT = 1,    /* a handle, or a save's outdir, that must be
                                       given was NULL */
    ITDB_E_OPTIONS = 2,             /* the options were refused (logged): an
                                       impossible size, a member this library does
                                       not know, a value out of range, a track path
                                       table that does not fit; nothing was done */
    ITDB_E_ANOTHER_OPEN = 3,        /* another handle's database is open */
    ITDB_E_HANDLE_NOT_EMPTY = 4,    /* the handle's lists were not empty */
    ITDB_E_CANNOT_OPEN = 5,         /* open or fstat failed: system_errno */
    ITDB_E_IS_DIRECTORY = 6,        /* a directory, where a file is read or goes
                                       (or a file name ending in '/') */
    ITDB_E_NOT_REGULAR_FILE = 7,    /* a FIFO, a device, a socket, ... */
    ITDB_E_SYMBOLIC_LINK = 8,       /* a symbolic link stands where a file goes */
    ITDB_E_OTHER_LINKS = 9,         /* the file where a file goes has other hard
                                       links */
    ITDB_E_EMPTY = 10,              /* a database of no bytes */
    ITDB_E_TOO_LARGE = 11,          /* a database of 4 GiB or more */
    ITDB_E_NOT_A_DATABASE = 12,     /* no mhbd chunk first, and chunks that do not
                                       fit: offset */
    ITDB_E_DAMAGED = 13,            /* a chunk runs past the end: offset */
    ITDB_E_COMPRESSED_DAMAGED = 14, /* the compressed stream is damaged, cut or
                                       too large: offset, inflated */
    ITDB_E_READ_FAILED = 15,        /* a read failed: system_errno (offset) */
    ITDB_E_FILE_SHRANK = 16,        /* the file got shorter while it was read:
                                       offset */
    ITDB_E_OUT_OF_MEMORY = 17,      /* memory ran out, or the host's table
                                       refused an entry: offset in an open is
                                       the first chunk that lost something */
    ITDB_E_DIRECTORY_FAILED = 18,   /* path, the output directory or a parent,
                                       could not be made, opened or resolved:
                                       system_errno */
    ITDB_E_WRITE_FAILED = 19        /* the file path could not be written:
                                       system_errno */
};

typedef struct ItdbError {
    int code;                  /* enum ItdbErrorCode */
    int system_errno;          /* the system's errno, 0 where it gave none */
    unsigned long long offset; /* where in the image, 0 where none */
    const char *path;          /* the library's (see above), NULL: none */
} ItdbError;

/* The English words for code (see ItdbError); "unknown error" for a code
 * this library does not know. Symbol version ITUNESDB_0.4. */
ITDB_API const char *ItdbErrorString(int code);

/*
 * Calls with options. Each options struct begins with its own size: zero
 * the struct, set size to sizeof the struct, then set the members wanted.
 * Every member's zero is the default, so a host built against an older
 * header (a shorter struct) gets the defaults for the members it lacks,
 * and a longer struct from a newer header is accepted as long as the
 * members this library does not know are zero. A NULL options pointer
 * gives the defaults, which are what the call without options does. A
 * size below sizeof(size_t), a non-zero unknown member or a value out of
 * range is refused with -1 and a log line, before anything is done.
 *
 * The reports begin with their size the same way, and the _INIT macros
 * below (0.4) give each options and report struct with its size set and
 * every other member zero:
 *     ItdbSaveReport report = ITDB_SAVE_REPORT_INIT;
 *     ItdbSaveOptions options = ITDB_SAVE_OPTIONS_INIT;
 *     options.report = &report;
 *
 * Members added from 0.4 on are named in lower case with underscores
 * (play_counts_path, cause.system_errno), as the options' members are.
 */
#if defined(__cplusplus)
/* C++: a value-initialized struct with its size set (ItdbSizedInit, at
 * the end of this header), which no warning of missing initializers meets. */
#define ITDB_SIZED_INIT(type) ItdbSizedInit<type>()
#else
#define ITDB_SIZED_INIT(type) \
    { .size = sizeof(type) }
#endif
#define ITDB_OPEN_OPTIONS_INIT ITDB_SIZED_INIT(ItdbOpenOptions)
#define ITDB_OPEN_REPORT_INIT ITDB_SIZED_INIT(ItdbOpenReport)
#define ITDB_SAVE_OPTIONS_INIT ITDB_SIZED_INIT(ItdbSaveOptions)
#define ITDB_SAVE_REPORT_INIT ITDB_SIZED_INIT(ItdbSaveReport)
#define ITDB_EXPORT_OPTIONS_INIT ITDB_SIZED_INIT(ItdbExportOptions)
#define ITDB_EXPORT_REPORT_INIT ITDB_SIZED_INIT(ItdbExportReport)

/*
 * Options of SaveiTunesDBEx.
 *
 * format: ITDB_FORMAT_M3U writes what SaveiTunesDB writes. ITDB_FORMAT_M3U8
 * writes tracks.m3u8 and NAME.m3u8 (named by the same rules as the .m3u
 * files), UTF-8 without a byte-order mark, which players read as UTF-8
 * for the extension alone. Each file begins with the line "#EXTM3U"; a
 * playlist's file goes on with "#PLAYLIST:NAME". Each track is two lines:
 * "#EXTINF:SECONDS,ARTIST - TITLE" (its length in whole seconds, -1 when
 * the length is 0; the title alone when it has no artist, the artist alone
 * when it has no title) and its path. Line feeds and carriage returns in
 * the texts are written as spaces, in both formats.
 *
 * paths: ITDB_PATHS_PREFIX writes prefix followed by the track's path.
 * ITDB_PATHS_RELATIVE writes that same path relative to outdir, where the
 * files are, so that they keep working wherever the player's files and
 * the playlists are reached from together. Both are made absolute and free
 * of symbolic links first: outdir once it is made, prefix as far as it
 * exists, as the kernel resolves it (from the left, each component with
 * its links followed before a ".." after it applies); a player need not be
 * mounted: from the first component that does not exist the rest is taken
 * as text, "." and ".." removed. prefix must then be an absolute path: NULL or a
 * relative one is refused before anything is made. A path whose first
 * component begins with '#' gets "./" in front, so it is not a comment.
 *
 * no_master: non-zero leaves out the master playlist (is_master set), which
 * lists every track as the tracks file does: it gets no file and no
 * progress line, and claims no file name (another playlist of its name
 * gets NAME.m3u, not NAME~2.m3u).
 *
 * reserved: zero. It sits at offset 20 (with 8-byte pointers), in the four
 * bytes that report's alignment would otherwise leave as padding after
 * no_master, so the struct holds no padding a host could leave unset; a
 * non-zero value is refused as an unknown member is.
 *
 * track_paths: NULL, or track_path_count paths, one for each of the first
 * track_path_count tracks of the track list, in its order (copies of the
 * tracks' files elsewhere, say). A track whose entry is not NULL is
 * written with that path, in every file, instead of prefix followed by its
 * own; with ITDB_PATHS_RELATIVE the entry must be an absolute path, and is
 * written relative to outdir, taken as text ("." and ".." removed, no
 * symbolic link resolved: the host gives it resolved). A NULL entry, and a
 * track past the table, keeps the default. A count above the number of
 * tracks, a count without a table, or a relative entry with
 * ITDB_PATHS_RELATIVE is refused.
 */
#define ITDB_FORMAT_M3U 0     /* NAME.m3u, the comment lines of SaveiTunesDB */
#define ITDB_FORMAT_M3U8 1    /* NAME.m3u8: #EXTM3U, #PLAYLIST and #EXTINF lines */
#define ITDB_PATHS_PREFIX 0   /* prefix joined with the track's path */
#define ITDB_PATHS_RELATIVE 1 /* the same path, relative to outdir */

/*
 * What a save did (ItdbSaveOptions.report). The host zeroes it and sets
 * size; the library fills the members that fit in it, whatever the save's
 * result, and keeps them up to date while the save runs: a host's signal
 * handler may read files_written, and unlink temporary (unlink is
 * async-signal-safe) before it ends the process. Each update is written
 * with every signal of the calling thread held, so a handler that runs on
 * that thread sees the report before or after an update, never halfway
 * (a host that lets its other threads take these signals must hold them
 * there). The first failure is the one described; failure_errno is the
 * system's errno, or for what stands where a file goes: ELOOP a symbolic
 * link, EISDIR a directory, EEXIST anything else that is no regular file,
 * EMLINK a file with other links (cause says the same without borrowed
 * errno values, and its path is failure_path).
 */
enum ItdbSaveFailure {
    ITDB_SAVE_FAILURE_NONE = 0,
    ITDB_SAVE_FAILURE_OPTIONS,      /* options refused: nothing was made */
    ITDB_SAVE_FAILURE_DIRECTORY,    /* failure_path, outdir or a parent, could
                                       not be made, opened or resolved */
    ITDB_SAVE_FAILURE_FILE,         /* the file failure_path was not written */
    ITDB_SAVE_FAILURE_OUT_OF_MEMORY /* no memory to plan the files */
};

typedef struct ItdbSaveReport {
    size_t size;                 /* sizeof(ItdbSaveReport) */
    unsigned long files_total;   /* the files the save is to write */
    unsigned long files_written; /* those that took their name, so far */
    unsigned long files_failed;  /* those not written (each left as it was);
                                    after a failure of the device (ENOSPC,
                                    EDQUOT, EROFS, EIO) the save stops and the
                                    rest are neither written nor counted */
    const char *temporary;       /* while a file is written to a named
                                    temporary (where the file system has no
                                    unnamed ones), its path, else NULL */
    int failure;                 /* enum ItdbSaveFailure */
    int failure_errno;           /* the first failure's errno */
    char failure_path[4096];     /* the first failure's path, "" when none */
    ItdbError cause;             /* the first failure, as every report says it
                                    (0.4) */
} ItdbSaveReport;

typedef struct ItdbSaveOptions {
    size_t size;                    /* sizeof(ItdbSaveOptions) */
    int format;                     /* ITDB_FORMAT_M3U (default) or ITDB_FORMAT_M3U8 */
    int paths;                      /* ITDB_PATHS_PREFIX (default) or ITDB_PATHS_RELATIVE */
    int no_master;                  /* non-zero: the master playlist gets no file */
    int reserved;                   /* zero */
    ItdbSaveReport *report;         /* NULL, or where to say what the save did */
    const char *const *track_paths; /* NULL, or a path per track (see above) */
    size_t track_path_count;        /* entries in track_paths */
} ItdbSaveOptions;

/*
 * The player's own files. A player keeps, beside its database, what the
 * listener did since the last sync; an open takes it in after the database
 * was read to its end with every record kept (not after a damaged one, nor
 * one that ran out of memory, whose track list may lack a track the files
 * count), as the next sync would. Each name is matched exactly, then in
 * any case (the first match in byte order); the directory is read at most
 * once per open, for all the names. Each file is opened without taking a
 * terminal or waiting on a FIFO, and read only when it is a regular file;
 * what its head declares is checked before any entry is read, and the
 * entries are read in bounded pieces, never the whole file at once.
 *
 * A file that cannot be used (not a regular file, not of its format, cut
 * short, another database's count, positions out of range) is logged and
 * left out. A file that cannot be read for a cause of the machine (out of
 * memory, no descriptor left, an I/O error, permission) is logged with the
 * cause and listed in the open's report (pFirstPlayerFileFailure), and so
 * is the directory when its names cannot be read; the other files are
 * still read. Either way the open's result is the database's.
 *
 * "Play Counts": one entry per track, in track-list order, merged only when
 * its header counts as many entries as tracks were read, and then only once
 * every entry was read: a file that fails part way merges nothing. Each
 * track takes in its entry: play_count += plays, played_mark = 1 when
 * plays > 0; last_played_time and bookmark_time take the entry's when it
 * is non-zero; an entry with a rating (0-100) other than the track's sets
 * application_rating to the track's old rating and rating to the entry's
 * (a rating above 100 is no rating and is left out); an entry with skips
 * adds them to skip_count, and last_skipped takes the entry's when it is
 * non-zero. Both counts stop at 4294967295 rather than wrap. Fields a
 * short track header did not hold are written too.
 *
 * "OTGPlaylistInfo", then "OTGPlaylistInfo_1", "_2", ... up to the first
 * missing: each file with at least one entry becomes a playlist appended
 * after the database's own, named "On-The-Go 1" for OTGPlaylistInfo,
 * "On-The-Go 2" for _1, and so on (szTitle; no other slot is set); when
 * the database holds such playlists already (the desktop software keeps
 * those it took in under these names), the numbers go on after the
 * highest of theirs (any number of digits: they never wrap), so that no
 * name is one a database playlist has. Its header: item_count is the
 * number of its items; is_master 0; playlist_id 0 (the player gave it
 * none); every other field 0. Each entry that names a track (a 0-based
 * position in the track list) becomes an item whose track_id is that
 * track's id, every other field 0; a position past the track list is
 * skipped, and one whose track shares its id with another track (a damaged
 * database) is counted in the file's log line as ambiguous. A playlist is
 * linked into the list only once all its items are made: a file that
 * fails part way, for want of memory or a failed read, gives no playlist.
 */

/* A player's file, or the directory beside the database, that could not
 * be read for a cause of the machine. */
typedef struct ItdbPlayerFileFailure {
    /* The file, or the directory whose names were needed. */
    const char *path;
    /* The cause, an errno value: ENOMEM, EMFILE, ENFILE, EIO, EACCES, ... */
    int error;
    /* The next failure, NULL: none. */
    const struct ItdbPlayerFileFailure *pNext;
    /* The same, as every report says it (0.4): ITDB_E_OUT_OF_MEMORY for
     * ENOMEM, ITDB_E_READ_FAILED for EIO, else ITDB_E_CANNOT_OPEN; path as
     * above. The library makes these records: the member is there in all. */
    ItdbError cause;
} ItdbPlayerFileFailure;

/* What the Play Counts file added to one track since the last sync (its
 * play_count and skip_count hold the totals). */
typedef struct ItdbSinceSync {
    uint32_t plays;
    uint32_t skips;
} ItdbSinceSync;

/* Why an open returned -1 (ItdbOpenReport.failure): the first cause met,
 * with its errno and its offset in the database image where they apply.
 * The library's log line for it is unchanged; a host words its own. */
enum ItdbFailure {
    ITDB_FAILURE_NONE = 0,           /* the open returned 0 */
    ITDB_FAILURE_CANNOT_OPEN,        /* open or fstat failed: failure_errno */
    ITDB_FAILURE_NOT_REGULAR_FILE,   /* a directory, a FIFO, a device */
    ITDB_FAILURE_EMPTY,              /* a file of no bytes */
    ITDB_FAILURE_TOO_LARGE,          /* 4 GiB or more */
    ITDB_FAILURE_NOT_A_DATABASE,     /* it does not begin with an mhbd chunk, and
                                        its chunks do not fit (failure_offset) */
    ITDB_FAILURE_DAMAGED,            /* a chunk runs past the end: failure_offset */
    ITDB_FAILURE_COMPRESSED_DAMAGED, /* the compressed stream is damaged, cut or
                                        too large: failure_offset, inflated */
    ITDB_FAILURE_READ_FAILED,        /* a read failed (failure_errno), or the
                                        file got shorter while it was read
                                        (failure_errno 0): failure_offset */
    ITDB_FAILURE_OUT_OF_MEMORY,      /* memory ran out, or the host's table
                                        refused an entry: failure_offset is the
                                        first chunk that lost something */
    ITDB_FAILURE_ANOTHER_OPEN,       /* another handle's database is open */
    ITDB_FAILURE_HANDLE_NOT_EMPTY    /* the handle's lists were not empty */
};

/* What an open read besides the database, and why it failed. The host sets
 * size; the library fills the members that fit in it, whatever the open's
 * result. What the pointers lead to belongs to the open database, until
 * CloseiTunesDB. */
typedef struct ItdbOpenReport {
    size_t size;                       /* sizeof(ItdbOpenReport) */
    unsigned long play_counts;         /* Play Counts entries merged; 0: none */
    ItdbPlaylist *pFirstOnTheGo;       /* the first On-The-Go playlist, NULL: none;
                                          the others follow it to the list's end */
    int failure;                       /* enum ItdbFailure; ITDB_FAILURE_NONE after 0 */
    int failure_errno;                 /* the system's cause, 0 where it has none */
    unsigned long long failure_offset; /* where in the image, 0 where none */
    /* The player's files the machine failed, in the order met; NULL: none. */
    const ItdbPlayerFileFailure *pFirstPlayerFileFailure;
    const ItdbSinceSync *since_sync; /* one per track in track-list order, when
                                        Play Counts (play_counts of them) or
                                        iTunesStats were merged; NULL: none
                                        merged (or no memory to keep them,
                                        logged). Owned by the open database
                                        until CloseiTunesDB */
    /* 0.4: why the open returned -1, as every report says it (the members
     * above keep their meaning; options refused leave them zero). */
    ItdbError cause;
    /* 0.4: the Play Counts file merged, NULL when none was; owned by the
     * open database until CloseiTunesDB. */
    const char *play_counts_path;
    /* The tracks made from the player's music files (0.4, ItdbOpenOptions.source):
     * how many, and the first of them, NULL: none; the others follow it to
     * the track list's end. */
    unsigned long file_tracks;
    ItdbTrack *first_file_track;
    /* 0.4: a shuffle's iTunesStats entries merged beside the database (one
     * per iTunesSD track, each matched to its database track by the id it
     * holds, 3rd/4th generation, or by path); 0: none. Their plays and
     * skips are in since_sync with the Play Counts'. */
    unsigned long shuffle_stats;
    /* 0.4: with ITDB_SOURCE_FILES, the tracks and playlists made from a
     * shuffle's iTunesSD when there is one (then the music folders are not
     * walked); 0: none. */
    unsigned long shuffle_tracks;
    unsigned long shuffle_playlists;
} ItdbOpenReport;

/* Where an open takes its tracks from (ItdbOpenOptions.source). The music
 * files are every regular file in the folders of the player's music folder
 * (Music beside the database's folder, iPod_Control/Music for
 * iPod_Control/iTunes/iTunesDB; each name exactly, then in any case); a
 * file's track holds what its own tags say (title, artist, album, album
 * artist, composer, genre, year, track and disc numbers, length, bit rate,
 * sample rate, compilation, its kind of media), its size, and its path as
 * the database keeps paths (/iPod_Control/Music/F00/NAME); its file name,
 * without its extension, is its title when its tags give none. Each gets an id above every id the
 * database holds, and is entered in the track index. Nothing is written to
 * the player. The walk follows no link and reads no FIFO, device or
 * terminal; a file or folder the machine fails is in the report's player
 * file failures. */
enum ItdbSource {
    ITDB_SOURCE_DATABASE = 0,       /* the database alone (the default) */
    ITDB_SOURCE_DATABASE_AND_FILES, /* the database, then, when it was read in
                                       full, a track for each music file that no
                                       track's path names (compared in any
                                       case), in path order, and when there are
                                       any a playlist "Not in the database"
                                       listing them, after the database's
                                       own (before the On-The-Go ones) */
    ITDB_SOURCE_FILES               /* the music files alone: the database is
                                       not read (path may also be the player's
                                       mount point), every file is a track, in
                                       path order, and one master playlist,
                                       named after the mount point, lists them
                                       all; nor are the player's files beside
                                       the database read. A shuffle whose
                                       iTunes folder holds an iTunesSD that
                                       gives tracks is read from it instead:
                                       its tracks (texts from the files' tags),
                                       its playlists, its iTunesStats
                                       (shuffle_tracks, shuffle_playlists,
                                       shuffle_stats in the report) */
};

typedef struct ItdbOpenOptions {
    size_t size;            /* sizeof(ItdbOpenOptions) */
    int database_only;      /* non-zero: read the database file alone, not
                               the player's own files beside it */
    ItdbOpenReport *report; /* NULL, or where to say what was read */
    int source;             /* enum ItdbSource; 0: the database */
} ItdbOpenOptions;

/* OpeniTunesDB with options; NULL options is OpeniTunesDB. */
ITDB_API int OpeniTunesDBEx(const char *path, ItdbDatabase *db, const ItdbOpenOptions *options);
/* SaveiTunesDB with options (see ItdbSaveOptions); NULL options is
 * SaveiTunesDB. A value out of range is refused with -1 and a log line
 * naming it, before anything is made. */
ITDB_API int SaveiTunesDBEx(ItdbDatabase *db, const char *outdir, const char *prefix, const ItdbSaveOptions *options);

/*
 * The listening history, as files other programs read: ExportiTunesDB
 * writes one of them to file (replaced whole or not at all), or to an open
 * descriptor.
 *
 * ITDB_EXPORT_SCROBBLER_LOG: the portable player log (".scrobbler.log")
 * that uploaders to scrobbling services read: UTF-8, the lines
 * "#AUDIOSCROBBLER/1.1", "#TZ/UNKNOWN" and "#CLIENT/libitunesdb VERSION",
 * then one line per play that the Play Counts file added since the last
 * sync, oldest first, of eight tab-separated fields: artist, album, title,
 * track number (empty for 0), length in whole seconds, "L", the start
 * time and an empty id (tabs, CR and LF in a text as spaces). A track
 * played n times, last at T, gives plays at T, T - d, ..., T - (n - 1)d,
 * d being its length in whole seconds but at least 30; T is the Play
 * Counts entry's own last-played time, never the database's older one.
 * The time is the player's clock, its own wall clock, as seconds from
 * 1970-01-01 00:00 of that wall clock; no zone is known, and the log says
 * so. Left out, and counted in the report: plays of a track the host's
 * music test refuses, of one whose entry has no last-played time of its
 * own, and of one without a title or an artist, in that order; then, of
 * the plays of a track otherwise listed, those that would start before
 * 1970-01-01 00:00 or before the track's date_added (where it is not 0):
 * a damaged count gives at most the plays that fit after them. Without
 * merged Play Counts it holds the three header lines alone.
 *
 * ITDB_EXPORT_CSV and ITDB_EXPORT_JSON_LINES: every track, in track-list
 * order, as a CSV row (RFC 4180, after a heading row) or a JSON object on
 * a line of its own, with these columns or keys in this order: id, path,
 * title, artist, album, album_artist, genre, composer, track_number,
 * disc_number, year, length_ms, bitrate, sample_rate, size, compilation
 * (0 or 1), rating (0-100 as stored), stars (rating / 20, rounded down),
 * play_count, plays_since_sync, skip_count, skips_since_sync (the merged
 * totals, and what the Play Counts file added to them), last_played,
 * last_skipped, date_added (the player's wall clock as
 * "YYYY-MM-DDTHH:MM:SS", no zone), bookmark_ms. An absent text or a time
 * of 0 is an empty CSV field and a JSON null; numbers are JSON numbers.
 * path is what a playlist's path line holds: prefix and the track's path,
 * or with paths ITDB_PATHS_RELATIVE relative to the file's own directory
 * (to the working directory when writing to a descriptor).
 *
 * ITDB_EXPORT_ITUNES_XML: every track and playlist as the library XML that
 * music libraries take plays, skips, ratings and playlists from (an Apple
 * property list, version 1.0, UTF-8). Its dict holds "Major Version" 1,
 * "Minor Version" 1, "Application Version", then "Tracks": one dict per
 * track (a track id met twice, once), keyed by its id, with "Track ID",
 * "Persistent ID" (dbid, 16 hex digits), "Name", "Artist", "Album Artist",
 * "Composer", "Album", "Genre", "Kind" (the file type's text), "Size",
 * "Total Time" (ms), "Disc Number", "Track Number", "Year", "Bit Rate",
 * "Sample Rate", "Date Added", "Play Count", "Play Date UTC", "Skip Count",
 * "Skip Date", "Rating" (0-100), "Compilation" (true), "Track Type"
 * ("File") and "Location", each left out where the record has no value
 * (an empty text, a 0, a compilation flag of 0); "Location" is "file://"
 * and the path a table's path column holds (prefix and the track's path,
 * or the host's track_paths entry), each byte but RFC 3986's unreserved
 * ones and '/' percent-encoded, and is left out where that path is not
 * absolute. Then "Playlists": the master playlist first as "Library",
 * with "Master" and "All Items" true (without one, every track), then
 * every other named playlist in list order, a twin in a later list (the
 * same name, as the save counts them) once, On-The-Go playlists included,
 * each with "Name", "Playlist ID" (numbered on from the highest track id),
 * "Playlist Persistent ID" (playlist_id, where it is not 0) and "Playlist
 * Items": a dict of "Track ID" per item whose track the index holds, in
 * order. Dates are <date> in UTC: the player's wall clock taken as the
 * machine's local time (TZ, as the C library reads it). Texts are escaped;
 * characters XML 1.0 cannot hold (control characters other than tab and
 * line breaks, U+FFFE, U+FFFF) and bytes that are no UTF-8 are left out.
 * paths ITDB_PATHS_RELATIVE is refused for it.
 */
#define ITDB_EXPORT_SCROBBLER_LOG 0 /* the plays since the last sync */
#define ITDB_EXPORT_CSV 1           /* every track, CSV */
#define ITDB_EXPORT_JSON_LINES 2    /* every track, one JSON object a line */
#define ITDB_EXPORT_ITUNES_XML 3    /* every track and playlist, library XML */

/* What an export wrote. The host sets size; the library fills the members
 * that fit in it, whatever the result, and keeps temporary up to date while
 * the export runs, so that a host's signal handler may unlink it (as
 * ItdbSaveReport's). */
typedef struct ItdbExportReport {
    size_t size;             /* sizeof(ItdbExportReport) */
    unsigned long rows;      /* plays (the log) or tracks (a table, the XML) written */
    unsigned long tracks;    /* the tracks they are of */
    unsigned long not_music; /* plays left out: the music test refused */
    unsigned long no_time;   /*   the entry has no last-played time of its own */
    unsigned long no_title;  /*   the track has no title */
    unsigned long no_artist; /*   the track has no artist */
    int failure_errno;       /* why the file could not be written, as in
                                ItdbSaveReport; 0: written, or the options
                                were refused (logged) */
    /* Plays left out of the log as well: they would start before 1970 or
       before the track's date_added. */
    unsigned long implausible;
    const char *temporary; /* while the file is written to a named
                              temporary (where the file system has no
                              unnamed ones), its path, else NULL */
    ItdbError cause;       /* why the export returned -1, as every report
                              says it (0.4) */
} ItdbExportReport;

typedef struct ItdbExportOptions {
    size_t size;                    /* sizeof(ItdbExportOptions) */
    int kind;                       /* ITDB_EXPORT_SCROBBLER_LOG (default), _CSV,
                                       _JSON_LINES or _ITUNES_XML */
    int paths;                      /* ITDB_PATHS_PREFIX (default) or ITDB_PATHS_RELATIVE */
    ItdbExportReport *report;       /* NULL, or where to say what was written */
    int fd;                         /* with file NULL: the open descriptor to write
                                       to (1: standard output); 0: none */
    int reserved;                   /* zero */
    const char *const *track_paths; /* NULL, or one path per track in
                                       track-list order, as for
                                       SaveiTunesDBEx: the tables' path */
    size_t track_path_count;        /* entries in track_paths */
} ItdbExportOptions;

/* Writes the listening history (see ItdbExportOptions) to file, which is
 * replaced whole or not at all (its directory is made with its missing
 * parents, as SaveiTunesDB makes outdir), or, with file NULL, to the open
 * descriptor options->fd, which is neither closed nor rewound. prefix (may
 * be NULL) is the tables' path prefix, as for SaveiTunesDBEx. From
 * g_print_result 1 it prints "creating FILE ..." on stdout for a file.
 * Returns 0, or -1: for a missing handle, for options refused (logged,
 * before anything is made) and when the file could not be written (logged
 * with its cause; nothing of it is left). Symbol version ITUNESDB_0.3. */
ITDB_API int ExportiTunesDB(ItdbDatabase *db, const char *file, const char *prefix, const ItdbExportOptions *options);

#ifdef __cplusplus
}

/* The options and reports of ITDB_SIZED_INIT, for C++ hosts. */
template <typename Sized>
inline Sized ItdbSizedInit() {
    Sized sized{};
    sized.size = sizeof(Sized);
    return sized;
}
#endif

#endif /* ITUNESDB_H */
