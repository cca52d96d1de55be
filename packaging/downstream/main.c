/* Opens a database through the installed library, counts its records and
 * writes its playlists into a directory: the export is what asks the host
 * services for the index and for music files. */
#include <itunesdb.h>
#include <stdio.h>

int main(int argc, char **argv) {
    ItdbDatabase db = {0};
    if (argc != 3 || OpeniTunesDB(argv[1], &db) != 0) return 1;
    int tracks = 0, playlists = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) ++tracks;
    for (const ItdbPlaylist *p = db.pFirstPlaylist; p; p = p->pNext) ++playlists;
    g_print_result = 0;
    const int saved = SaveiTunesDB(&db, argv[2], NULL);
    printf("%d tracks, %d playlists\n", tracks, playlists);
    return (CloseiTunesDB(&db) != 0 || saved != 0) ? 1 : 0;
}
