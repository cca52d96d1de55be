/* Compiled as C11: the public header must be usable from C. */
#include "itunesdb.h"

#include <stdio.h>

int main(void) {
    ItdbDatabase db = {0};
    ItdbTrack track = {0};
    int (*open_fn)(const char *, ItdbDatabase *) = 0;
    (void)open_fn;
    if (sizeof(track.header) != 244 || db.pFirstTrack != NULL) {
        fputs("unexpected layout\n", stderr);
        return 1;
    }
    return 0;
}
