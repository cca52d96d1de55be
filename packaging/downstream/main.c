/* Opens a database through the installed library and counts its records. */
#include <itunesdb.h>
#include <stdio.h>

int main(int argc, char **argv) {
    ItdbDatabase db = {0};
    if (argc != 2 || OpeniTunesDB(argv[1], &db) != 0) return 1;
    int tracks = 0, playlists = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) ++tracks;
    for (const ItdbPlaylist *p = db.pFirstPlaylist; p; p = p->pNext) ++playlists;
    printf("%d tracks, %d playlists\n", tracks, playlists);
    return CloseiTunesDB(&db) != 0;
}
