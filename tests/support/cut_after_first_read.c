/* Preloaded into a program: after the first read(2) that returns data from
 * the regular file named by ITDB_CUT_PATH, the file is cut to the bytes
 * read so far, as when a player is unplugged while it is read. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int g_cut;

static int IsTheFile(int fd, const char *path) {
    struct stat a;
    struct stat b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

ssize_t read(int fd, void *buf, size_t count) {
    ssize_t (*real)(int, void *, size_t) = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    const ssize_t got = real(fd, buf, count);
    const char *path = getenv("ITDB_CUT_PATH");
    if (got > 0 && !g_cut && path && IsTheFile(fd, path)) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && truncate(path, at) == 0) g_cut = 1;
    }
    return got;
}
