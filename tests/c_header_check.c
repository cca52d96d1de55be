/* The public headers as plain C (compiled as C99, GNU C99 and C11): they must
 * compile cleanly, and every function must have the type a host expects. */
#include "itunesdb.h"
#include "itunesdb_host.h"

#include <string.h>

/* Compiles the public API the way a C host would use it and returns 0 only if the values it set up
   read back as expected. Functions and globals are checked by storing their addresses in variables
   of the exact expected type; none of the functions is called. The option and report structs are
   filled both through the _INIT macros and by hand, and the final checks read the reports back
   through the options that point at them. The casts to void keep variables that are otherwise
   unused from raising warnings. */
int main(void) {
    /* An initializer whose pointer type does not match the header's declaration makes the compiler
       complain, so a changed signature shows up here at build time. */
    int (*open_fn)(const char *, ItdbDatabase *) = OpeniTunesDB;
    int (*open_ex_fn)(const char *, ItdbDatabase *, const ItdbOpenOptions *) = OpeniTunesDBEx;
    int (*close_fn)(ItdbDatabase *) = CloseiTunesDB;
    int (*dump_fn)(ItdbDatabase *, void *) = DumpiTunesDB;
    int (*save_fn)(ItdbDatabase *, const char *, const char *) = SaveiTunesDB;
    int (*save_ex_fn)(ItdbDatabase *, const char *, const char *, const ItdbSaveOptions *) = SaveiTunesDBEx;
    int (*export_fn)(ItdbDatabase *, const char *, const char *, const ItdbExportOptions *) = ExportiTunesDB;
    const char *(*version_fn)(void) = ItdbVersion;
    /* The _INIT macros, as a C99 host writes them. */
    ItdbOpenOptions init_open = ITDB_OPEN_OPTIONS_INIT;
    ItdbOpenReport init_open_report = ITDB_OPEN_REPORT_INIT;
    ItdbSaveOptions init_save = ITDB_SAVE_OPTIONS_INIT;
    ItdbSaveReport init_save_report = ITDB_SAVE_REPORT_INIT;
    ItdbExportOptions init_export = ITDB_EXPORT_OPTIONS_INIT;
    ItdbExportReport init_export_report = ITDB_EXPORT_REPORT_INIT;
    long version_number = ITUNESDB_VERSION_NUMBER;
    /* The options as a C host fills them: every member by name, every
     * value a constant of the header. */
    ItdbSaveOptions save_options;
    /* Clearing comes before the size is set, since it would wipe the size too; members not named
       below stay zero. */
    memset(&save_options, 0, sizeof save_options);
    save_options.size = sizeof save_options;
    save_options.format = ITDB_FORMAT_M3U8;
    save_options.paths = ITDB_PATHS_RELATIVE;
    save_options.no_master = 1;
    save_options.track_paths = NULL;
    save_options.track_path_count = 0;
    /* Filled by position, so this line depends on the order in which the header declares the
       members, unlike the assignments by name above. */
    ItdbSaveOptions defaults = {sizeof(ItdbSaveOptions), ITDB_FORMAT_M3U, ITDB_PATHS_PREFIX, 0, 0, NULL, NULL, 0};
    ItdbSaveReport save_report;
    memset(&save_report, 0, sizeof save_report);
    save_report.size = sizeof save_report;
    save_options.report = &save_report;
    /* The history's export, to standard output, saying what it wrote. */
    ItdbExportReport export_report;
    ItdbExportOptions export_options;
    memset(&export_report, 0, sizeof export_report);
    memset(&export_options, 0, sizeof export_options);
    export_report.size = sizeof export_report;
    export_options.size = sizeof export_options;
    export_options.kind = ITDB_EXPORT_JSON_LINES;
    export_options.paths = ITDB_PATHS_RELATIVE;
    export_options.report = &export_report;
    /* The cleared struct would otherwise leave descriptor 0, which is standard input. */
    export_options.fd = 1;
    export_options.track_paths = NULL;
    export_options.track_path_count = 0;
    void *(*alloc_fn)(int) = KORUSzHashAlloc;
    int (*set_fn)(void **, const char *, const char *) = KORUSzHashSetValue;
    const char *(*get_fn)(void *, const char *) = KORUSzHashGetValue;
    int (*free_fn)(void *) = KORUSzHashFree;
    int (*music_fn)(const char *) = BlMAVOIndexIsMusicFile;
    /* Pointers to the globals fix their types as well: int for the first two, void * for the
       third. */
    int *debug = &g_fDebug;
    int *print_result = &g_print_result;
    void **index = &phItemSet;
    /* A packed 64-bit field read by value, as the header asks. */
    ItdbTrack track;
    uint64_t dbid;
    /* The options and the report, each beginning with its own size. */
    ItdbOpenReport report;
    ItdbOpenOptions options;
    memset(&report, 0, sizeof report);
    memset(&options, 0, sizeof options);
    report.size = sizeof report;
    options.size = sizeof options;
    options.database_only = 1;
    options.report = &report;
    memset(&track, 0, sizeof track);
    /* Copying bytes avoids forming a uint64_t pointer to a field that may be misaligned. The
       offset counts from the start of the header struct, so the base is track.header. */
    memcpy(&dbid, (const unsigned char *)&track.header + offsetof(ItdbTrackHeader, dbid), sizeof dbid);
    (void)open_fn;
    (void)open_ex_fn;
    (void)close_fn;
    (void)dump_fn;
    (void)save_fn;
    (void)save_ex_fn;
    (void)export_fn;
    (void)version_fn;
    /* Each macro must store the size of its own struct; a wrong one ends the program with status
       1. */
    if (init_open.size != sizeof init_open || init_open_report.size != sizeof init_open_report ||
        init_save.size != sizeof init_save || init_save.format != 0 ||
        init_save_report.size != sizeof init_save_report || init_export.size != sizeof init_export ||
        init_export_report.size != sizeof init_export_report)
        return 1;
    (void)version_number;
    (void)defaults;
    (void)alloc_fn;
    (void)set_fn;
    (void)get_fn;
    (void)free_fn;
    (void)music_fn;
    (void)debug;
    (void)print_result;
    (void)index;
    /* The reports were only zeroed, so both "none" failure constants must equal 0 for this to
       pass. The failure list is NULL, so the || stops before pNext is followed; that operand is
       there for the compiler to check its members. */
    return dbid == track.header.dbid && options.report->pFirstOnTheGo == NULL &&
                   (options.report->pFirstPlayerFileFailure == NULL ||
                    options.report->pFirstPlayerFileFailure->pNext->error != 0) &&
                   options.report->failure == ITDB_FAILURE_NONE && report.since_sync == NULL &&
                   save_options.format != defaults.format && save_options.report->failure == ITDB_SAVE_FAILURE_NONE &&
                   export_options.report->rows == 0 && export_options.kind != ITDB_EXPORT_SCROBBLER_LOG &&
                   export_options.kind != ITDB_EXPORT_CSV
               ? 0
               : 1;
}
