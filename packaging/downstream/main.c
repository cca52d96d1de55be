/* Opens a database through the installed library, counts its records and
 * writes its playlists into a directory: the export is what asks the host
 * services for the index and for music files. Given two more arguments it
 * also writes them as .m3u8 files, without the master playlist, into the
 * third with paths relative to it, computed from the prefix in the fourth. */
#include <itunesdb.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    ItdbDatabase db = {0};
    if ((argc != 3 && argc != 5) || OpeniTunesDB(argv[1], &db) != 0) return 1;
    int tracks = 0, playlists = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) ++tracks;
    for (const ItdbPlaylist *p = db.pFirstPlaylist; p; p = p->pNext) ++playlists;
    g_print_result = 0;
    int saved = SaveiTunesDB(&db, argv[2], NULL);
    if (saved == 0 && argc == 5) {
        ItdbSaveOptions options;
        memset(&options, 0, sizeof options);
        options.size = sizeof options;
        options.format = ITDB_FORMAT_M3U8;
        options.paths = ITDB_PATHS_RELATIVE;
        options.no_master = 1;
        saved = SaveiTunesDBEx(&db, argv[3], argv[4], &options);
    }
    printf("%d tracks, %d playlists\n", tracks, playlists);
    return (CloseiTunesDB(&db) != 0 || saved != 0) ? 1 : 0;
}
