/* Opens a database through the installed library, counts its records and
 * writes its playlists into a directory: the export is what asks the host
 * services for the index and for music files. The open goes through the
 * call with options, which must give what the plain call gives. Given two
 * more arguments it also writes them as .m3u8 files, without the master
 * playlist, into the third with paths relative to it, computed from the
 * prefix in the fourth; given a fifth, it writes every track there as a CSV
 * table with that prefix. */
#include <itunesdb.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    ItdbDatabase db = {0};
    ItdbOpenReport report;
    ItdbOpenOptions options;
    memset(&report, 0, sizeof report);
    memset(&options, 0, sizeof options);
    report.size = sizeof report;
    options.size = sizeof options;
    options.report = &report;
    if ((argc != 3 && argc != 5 && argc != 6) || OpeniTunesDBEx(argv[1], &db, &options) != 0) return 1;
    if (report.play_counts != 0 || report.pFirstOnTheGo != NULL || report.since_sync != NULL)
        return 1; /* none beside the sample */
    int tracks = 0, playlists = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) ++tracks;
    for (const ItdbPlaylist *p = db.pFirstPlaylist; p; p = p->pNext) ++playlists;
    g_print_result = 0;
    int saved = SaveiTunesDB(&db, argv[2], NULL);
    if (saved == 0 && argc >= 5) {
        ItdbSaveOptions save;
        memset(&save, 0, sizeof save);
        save.size = sizeof save;
        save.format = ITDB_FORMAT_M3U8;
        save.paths = ITDB_PATHS_RELATIVE;
        save.no_master = 1;
        saved = SaveiTunesDBEx(&db, argv[3], argv[4], &save);
    }
    if (saved == 0 && argc == 6) {
        ItdbExportReport written;
        ItdbExportOptions table;
        memset(&written, 0, sizeof written);
        memset(&table, 0, sizeof table);
        written.size = sizeof written;
        table.size = sizeof table;
        table.kind = ITDB_EXPORT_CSV;
        table.report = &written;
        saved = ExportiTunesDB(&db, argv[5], argv[4], &table);
        if (saved == 0 && written.rows != (unsigned long)tracks) saved = -1;
    }
    printf("%d tracks, %d playlists\n", tracks, playlists);
    return (CloseiTunesDB(&db) != 0 || saved != 0) ? 1 : 0;
}
