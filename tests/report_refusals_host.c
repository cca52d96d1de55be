/* A C host over the table of refusals and failures: for each, the call
 * returns -1 and the report it was given is filled, its cause saying why
 * (a sentinel put there first must be gone), with no errno borrowed for a
 * refusal; ItdbErrorString words every code.
 *
 * usage: report_refusals_host DATABASE (a database that opens whole) */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "itunesdb.h"

/* Provokes refusals and failures in open, save and export, and counts each report that differs
   from what its row expects. The *_with helpers put a sentinel in the report and make the call,
   and check compares the result, code, errno and path, adding to the shared failures count without
   stopping. main builds the fixtures in dir first, then runs open_rows while no database is open,
   and afterwards opens one handle that save_rows and export_rows share. The exit status is 0 only
   if the count stayed at zero. */
static int failures = 0;
/* Holds the mkdtemp template and then the real name, so in_dir gives usable paths only once main
   has made the directory. */
static char dir[4096];

/* No row expects this value, so a cause the library did not write fails the comparison of codes. */
#define SENTINEL (-77)

/* A path_ends of NULL demands that the cause names no path at all; otherwise the path must end in
   that text, since the temporary directory in front of it changes from run to run. */
static void check(const char *row, int result, const ItdbError *cause, int code, int system_errno,
                  const char *path_ends) {
    if (result != -1) {
        printf("%s: returned %d, not -1\n", row, result);
        ++failures;
    }
    if (cause->code != code || cause->system_errno != system_errno) {
        printf("%s: cause %d (%s) errno %d, not %d (%s) errno %d\n", row, cause->code, ItdbErrorString(cause->code),
               cause->system_errno, code, ItdbErrorString(code), system_errno);
        ++failures;
    }
    if (path_ends) {
        const size_t n = cause->path ? strlen(cause->path) : 0, m = strlen(path_ends);
        /* n < m is tested before the subtraction, which would wrap in size_t. For "/tmp/d/text"
           and "text", n - m is 11 - 4 = 7, where the last component starts. */
        if (!cause->path || n < m || strcmp(cause->path + n - m, path_ends) != 0) {
            printf("%s: path '%s', not one ending in '%s'\n", row, cause->path ? cause->path : "(null)", path_ends);
            ++failures;
        }
    } else if (cause->path) {
        printf("%s: path '%s', not NULL\n", row, cause->path);
        ++failures;
    }
}

/* Eight buffers are used in turn so that one call can take two names, as link does in main. The
   ninth call overwrites the first result, so a caller must not keep one for long. */
static const char *in_dir(const char *name) {
    static char path[8][4200];
    static int next = 0;
    char *p = path[next++ % 8];
    snprintf(p, sizeof path[0], "%s/%s", dir, name);
    return p;
}

static void make_file(const char *name, const char *bytes) {
    FILE *f = fopen(in_dir(name), "w");
    /* fclose is checked as well because buffered bytes may fail to reach the file only there. */
    if (!f || fputs(bytes, f) < 0 || fclose(f) != 0) {
        perror(name);
        exit(1);
    }
}

/* Options as a newer header would make them: one member more, set. */
struct LongerOpenOptions {
    /* It has to stay the first member: the address of known is then the address of the whole
       struct, and size tells the library that more follows. */
    ItdbOpenOptions known;
    int newer;
};
struct LongerSaveOptions {
    ItdbSaveOptions known;
    long newer;
};

/* db may be NULL, which is itself one of the rows. The options live only for the call, while the
   report belongs to the caller, who reads it afterwards. */
static int open_with(const char *path, ItdbDatabase *db, ItdbOpenReport *report) {
    ItdbOpenOptions options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.database_only = 1;
    options.report = report;
    memset(report, 0, sizeof *report);
    report->size = sizeof *report;
    report->cause.code = SENTINEL;
    return OpeniTunesDBEx(path, db, &options);
}

static void open_rows(const char *database) {
    static const struct {
        const char *row;
        const char *name; /* in dir */
        int code;
        int system_errno;
    } rows[] = {
        {"open a missing file", "missing", ITDB_E_CANNOT_OPEN, ENOENT},
        {"open a directory", "a_directory", ITDB_E_IS_DIRECTORY, 0},
        {"open a FIFO", "a_fifo", ITDB_E_NOT_REGULAR_FILE, 0},
        {"open an empty file", "empty", ITDB_E_EMPTY, 0},
        {"open a file that is no database", "text", ITDB_E_NOT_A_DATABASE, 0},
    };
    ItdbOpenReport report;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        /* Each row gets a zeroed handle, since one that is not empty would be refused before the
           file is looked at. */
        ItdbDatabase db;
        memset(&db, 0, sizeof db);
        const int result = open_with(in_dir(rows[i].name), &db, &report);
        /* The fixture's name serves twice, as the file to open and as the ending the reported path
           must have. */
        check(rows[i].row, result, &report.cause, rows[i].code, rows[i].system_errno, rows[i].name);
        CloseiTunesDB(&db);
    }

    ItdbDatabase db;
    memset(&db, 0, sizeof db);
    /* A usable path is passed, yet none is expected back: the fault lies in the arguments, not in
       a file. */
    check("open without a handle", open_with(database, NULL, &report), &report.cause, ITDB_E_INVALID_ARGUMENT, 0, NULL);

    ItdbTrack track;
    memset(&track, 0, sizeof track);
    /* One record is enough to make the handle count as not empty. It lives on the stack, so it is
       taken out again before the handle is opened for real and closed. */
    db.pFirstTrack = &track;
    check("open into a handle that is not empty", open_with(database, &db, &report), &report.cause,
          ITDB_E_HANDLE_NOT_EMPTY, 0, NULL);
    db.pFirstTrack = NULL;

    struct LongerOpenOptions longer;
    memset(&longer, 0, sizeof longer);
    /* The size covers the extra member, and newer is nonzero, so the library is asked for
       something it cannot know about. */
    longer.known.size = sizeof longer;
    longer.known.report = &report;
    longer.newer = 1;
    /* Prepared by hand because open_with builds options of the known size only. */
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    report.cause.code = SENTINEL;
    check("open with a member this library does not know", OpeniTunesDBEx(database, &db, &longer.known), &report.cause,
          ITDB_E_OPTIONS, 0, NULL);

    ItdbDatabase other;
    memset(&other, 0, sizeof other);
    /* Does double duty: it shows that success replaces the sentinel with ITDB_E_NONE, and it
       leaves db open for the next row. */
    if (open_with(database, &db, &report) != 0 || report.cause.code != ITDB_E_NONE) {
        printf("the database %s does not open whole: cause %d\n", database, report.cause.code);
        ++failures;
    }
    check("open while another handle is open", open_with(database, &other, &report), &report.cause, ITDB_E_ANOTHER_OPEN,
          0, NULL);
    CloseiTunesDB(&other);
    /* main opens the same database next, which would be refused if this handle were still open. */
    CloseiTunesDB(&db);
}

/* Only the report member of the options is set here; the rest stays as the caller left it, so
   settings carry over from row to row. */
static int save_with(ItdbDatabase *db, const char *outdir, const char *prefix, ItdbSaveOptions *options,
                     ItdbSaveReport *report) {
    memset(report, 0, sizeof *report);
    report->size = sizeof *report;
    report->cause.code = SENTINEL;
    options->report = report;
    return SaveiTunesDBEx(db, outdir, prefix, options);
}

static void save_rows(ItdbDatabase *db) {
    ItdbSaveReport report;
    ItdbSaveOptions options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    check("save without a handle", save_with(NULL, in_dir("out"), NULL, &options, &report), &report.cause,
          ITDB_E_INVALID_ARGUMENT, 0, NULL);
    /* The rows share one options struct, so each bad value has to be put right before the next
       row, or that row would be refused for the wrong reason. */
    options.format = 9;
    check("save in format 9", save_with(db, in_dir("out"), NULL, &options, &report), &report.cause, ITDB_E_OPTIONS, 0,
          NULL);
    options.format = ITDB_FORMAT_M3U;
    options.paths = ITDB_PATHS_RELATIVE;
    check("save relative paths without a prefix", save_with(db, in_dir("out"), NULL, &options, &report), &report.cause,
          ITDB_E_OPTIONS, 0, NULL);
    options.paths = ITDB_PATHS_PREFIX;
    /* The table pointer is still NULL from the memset, so the count promises an entry that is not
       there. */
    options.track_path_count = 1;
    check("save a count without a table", save_with(db, in_dir("out"), NULL, &options, &report), &report.cause,
          ITDB_E_OPTIONS, 0, NULL);
    options.track_path_count = 0;

    struct LongerSaveOptions longer;
    memset(&longer, 0, sizeof longer);
    longer.known.size = sizeof longer;
    longer.newer = 1;
    check("save with a member this library does not know", save_with(db, in_dir("out"), NULL, &longer.known, &report),
          &report.cause, ITDB_E_OPTIONS, 0, NULL);

    /* "text" is a regular file, so no directory can be made below it. Here a system call fails,
       hence ENOTDIR in the cause where the refusals expect 0. */
    check("save under a regular file", save_with(db, in_dir("text/out"), NULL, &options, &report), &report.cause,
          ITDB_E_DIRECTORY_FAILED, ENOTDIR, "text/out");

    /* What stands where tracks.m3u goes. */
    static const struct {
        /* main has put a tracks.m3u of the wrong sort into each of these directories. The ending
           checked below shows that the cause names that file and not the output directory. */
        const char *row;
        const char *outdir;
        int code;
    } targets[] = {
        {"save over a symbolic link", "link_there", ITDB_E_SYMBOLIC_LINK},
        {"save over a directory", "directory_there", ITDB_E_IS_DIRECTORY},
        {"save over a FIFO", "fifo_there", ITDB_E_NOT_REGULAR_FILE},
        {"save over a file with other links", "linked_there", ITDB_E_OTHER_LINKS},
    };
    for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i)
        check(targets[i].row, save_with(db, in_dir(targets[i].outdir), NULL, &options, &report), &report.cause,
              targets[i].code, 0, "/tracks.m3u");
    /* The 0.3 members say it as they did. */
    save_with(db, in_dir("link_there"), NULL, &options, &report);
    /* The same refusal reads differently in the two places: ELOOP in failure_errno, but 0 in
       cause.system_errno, as the row above checks. */
    if (report.failure != ITDB_SAVE_FAILURE_FILE || report.failure_errno != ELOOP) {
        printf("save over a symbolic link: failure %d errno %d, not as in 0.3\n", report.failure, report.failure_errno);
        ++failures;
    }

    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    report.cause.code = SENTINEL;
    options.report = &report;
    /* main makes no "out", so this save has to create it. Its report starts with the sentinel as
       well, so a success that wrote nothing into it would be noticed. */
    if (SaveiTunesDBEx(db, in_dir("out"), NULL, &options) != 0 || report.cause.code != ITDB_E_NONE ||
        report.cause.path != NULL) {
        printf("a save that worked: cause %d\n", report.cause.code);
        ++failures;
    }
}

/* The prefix is NULL in every export here, and as in save_with the other options carry over
   between rows. */
static int export_with(ItdbDatabase *db, const char *file, ItdbExportOptions *options, ItdbExportReport *report) {
    memset(report, 0, sizeof *report);
    report->size = sizeof *report;
    report->cause.code = SENTINEL;
    options->report = report;
    return ExportiTunesDB(db, file, NULL, options);
}

static void export_rows(ItdbDatabase *db) {
    ItdbExportReport report;
    ItdbExportOptions options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    check("export without a handle", export_with(NULL, in_dir("log"), &options, &report), &report.cause,
          ITDB_E_INVALID_ARGUMENT, 0, NULL);
    options.kind = 7;
    check("export of kind 7", export_with(db, in_dir("log"), &options, &report), &report.cause, ITDB_E_OPTIONS, 0,
          NULL);
    options.kind = ITDB_EXPORT_CSV;
    options.paths = 9;
    check("export with paths 9", export_with(db, in_dir("log"), &options, &report), &report.cause, ITDB_E_OPTIONS, 0,
          NULL);
    options.paths = ITDB_PATHS_PREFIX;
    /* A file name and a descriptor together leave the target unclear. Back at 0, the field counts
       as not given, and the rows after it are judged by their file name. */
    options.fd = 1;
    check("export to a file and a descriptor", export_with(db, in_dir("log"), &options, &report), &report.cause,
          ITDB_E_OPTIONS, 0, NULL);
    options.fd = 0;
    check("export to a name ending in '/'", export_with(db, in_dir("log/"), &options, &report), &report.cause,
          ITDB_E_IS_DIRECTORY, 0, "log/");
    /* The link is the one the save rows ran into; they refused to write over it, so it is still in
       place. */
    check("export over a symbolic link", export_with(db, in_dir("link_there/tracks.m3u"), &options, &report),
          &report.cause, ITDB_E_SYMBOLIC_LINK, 0, "tracks.m3u");
    if (report.failure_errno != ELOOP) {
        printf("export over a symbolic link: errno %d, not ELOOP as in 0.3\n", report.failure_errno);
        ++failures;
    }
    /* The cause names "text", the component that is no directory, whereas the save under a regular
       file names the whole "text/out". */
    check("export under a regular file", export_with(db, in_dir("text/log"), &options, &report), &report.cause,
          ITDB_E_DIRECTORY_FAILED, ENOTDIR, "text");
}

/* Needs the codes to start at 0 and run without gaps to ITDB_E_WRITE_FAILED, which sizes the table
   and ends the loop. A code added after it is not covered until both bounds move. */
static void words_every_code(void) {
    const char *seen[ITDB_E_WRITE_FAILED + 1];
    for (int code = ITDB_E_NONE; code <= ITDB_E_WRITE_FAILED; ++code) {
        seen[code] = ItdbErrorString(code);
        /* The text for -1 is what an unknown code gets, so a code sharing it was left out of the
           library's wording. */
        if (!seen[code] || !*seen[code] || strcmp(seen[code], ItdbErrorString(-1)) == 0) {
            printf("code %d has no words of its own\n", code);
            ++failures;
        }
        /* Looks back only: code 3 is compared with 0, 1 and 2, so each pair is met once. */
        for (int before = 0; before < code; ++before)
            if (seen[code] && strcmp(seen[code], seen[before]) == 0) {
                printf("codes %d and %d share their words '%s'\n", before, code, seen[code]);
                ++failures;
            }
    }
    if (strcmp(ItdbErrorString(ITDB_E_WRITE_FAILED + 1), "unknown error") != 0) {
        printf("a code past the last has words: %s\n", ItdbErrorString(ITDB_E_WRITE_FAILED + 1));
        ++failures;
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DATABASE\n", argv[0]);
        return 2;
    }
    const char *tmp = getenv("TMPDIR");
    /* An empty TMPDIR is treated like an unset one; otherwise the directory would be made in the
       root. */
    snprintf(dir, sizeof dir, "%s/report_refusals.XXXXXX", tmp && *tmp ? tmp : "/tmp");
    /* Replaces the six X in place, so from here on dir is the name of a directory that exists. */
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    make_file("empty", "");
    make_file("text", "this is no database, and longer than a chunk's prefix\n");
    /* The chain stops at the first failure and relies on its order: each directory is made before
       what goes into it. The symbolic link points to "elsewhere", which is not created, so it
       dangles. */
    if (mkdir(in_dir("a_directory"), 0755) != 0 || mkfifo(in_dir("a_fifo"), 0644) != 0 ||
        mkdir(in_dir("link_there"), 0755) != 0 || symlink("elsewhere", in_dir("link_there/tracks.m3u")) != 0 ||
        mkdir(in_dir("directory_there"), 0755) != 0 || mkdir(in_dir("directory_there/tracks.m3u"), 0755) != 0 ||
        mkdir(in_dir("fifo_there"), 0755) != 0 || mkfifo(in_dir("fifo_there/tracks.m3u"), 0644) != 0 ||
        mkdir(in_dir("linked_there"), 0755) != 0) {
        perror("setting up");
        return 1;
    }
    make_file("linked_there/tracks.m3u", "");
    /* The second name raises the file's link count to 2, which is what the row about other links
       needs. */
    if (link(in_dir("linked_there/tracks.m3u"), in_dir("linked_there/other")) != 0) {
        perror("link");
        return 1;
    }

    words_every_code();
    /* Opens and closes its own handles, so it has to run before main opens the database for the
       rows that follow. */
    open_rows(argv[1]);
    ItdbDatabase db;
    memset(&db, 0, sizeof db);
    if (OpeniTunesDB(argv[1], &db) != 0) {
        printf("cannot open %s\n", argv[1]);
        return 1;
    }
    save_rows(&db);
    export_rows(&db);
    CloseiTunesDB(&db);

    char command[4300];
    snprintf(command, sizeof command, "rm -rf '%s'", dir);
    /* A directory that cannot be removed is mentioned but does not count as a failure. */
    if (system(command) != 0) printf("could not remove %s\n", dir);
    if (failures == 0) puts("every report filled");
    return failures == 0 ? 0 : 1;
}
