/* Preloaded into a program, to make the faults of failing players and
 * file systems without mounting any:
 *
 * ITDB_FAULTY_PATH names a regular file that misbehaves once half of it
 * has been read (through read(2) or copy_file_range(2)), as ITDB_FAULTY
 * says:
 *   short  its reads end there, its size unchanged (a failing player, a
 *          network or FUSE file system that ends a read early)
 *   cut    it is cut to that half (a player unplugged, a file replaced)
 *   grow   it grows to twice its size (a file still being written)
 *   touch  its modification time moves back a minute, its bytes kept
 *   eio    its reads fail there with EIO (a failing player's disk)
 *
 * ITDB_NO_TMPFILE=1: no file system has unnamed temporaries (O_TMPFILE
 * fails with EOPNOTSUPP, as on FAT).
 *
 * ITDB_RAISE_AT=SIGNAL:PREFIX: right before the first write(2) or
 * copy_file_range(2) into a file whose name begins with PREFIX, the
 * program gets the signal SIGNAL (a number), as if it came from outside
 * just then. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static off_t g_half = -1; /* of the faulty file's size when first seen */
static int g_done;
static int g_raised;

static int IsTheFile(int fd, const char **path) {
    struct stat a;
    struct stat b;
    *path = getenv("ITDB_FAULTY_PATH");
    return *path && fstat(fd, &a) == 0 && stat(*path, &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

/* How many of count bytes at fd's offset may be read: up to the half,
 * then what the fault leaves; (size_t)-1 when the read fails. */
static size_t Allowed(int fd, size_t count) {
    const char *path;
    if (!IsTheFile(fd, &path)) return count;
    struct stat st;
    if (g_half < 0 && fstat(fd, &st) == 0) g_half = st.st_size / 2;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return count;
    if (at < g_half) return (size_t)(g_half - at) < count ? (size_t)(g_half - at) : count;
    const char *fault = getenv("ITDB_FAULTY");
    if (!fault || strcmp(fault, "short") == 0) return 0;
    if (strcmp(fault, "eio") == 0) return (size_t)-1;
    if (!g_done) {
        g_done = 1;
        if (strcmp(fault, "cut") == 0) {
            if (truncate(path, g_half) != 0) abort();
        } else if (strcmp(fault, "grow") == 0) {
            if (truncate(path, g_half * 4 + 2) != 0) abort();
        } else if (strcmp(fault, "touch") == 0) {
            if (fstat(fd, &st) != 0) abort();
            struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            times[1].tv_sec -= 60;
            if (utimensat(AT_FDCWD, path, times, 0) != 0) abort();
        }
    }
    return count;
}

/* Raises ITDB_RAISE_AT's signal before the first write into its file. */
static void RaiseBeforeWrite(int fd) {
    const char *at = getenv("ITDB_RAISE_AT");
    if (g_raised || !at) return;
    char *rest;
    const long signal = strtol(at, &rest, 10);
    if (*rest != ':') return;
    char link[64];
    char target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = '\0';
    const char *slash = strrchr(target, '/');
    const char *name = slash ? slash + 1 : target;
    if (strncmp(name, rest + 1, strlen(rest + 1)) != 0) return;
    g_raised = 1;
    raise((int)signal);
}

ssize_t read(int fd, void *buf, size_t count) {
    ssize_t (*real)(int, void *, size_t) = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    count = Allowed(fd, count);
    if (count == (size_t)-1) {
        errno = EIO;
        return -1;
    }
    return count == 0 ? 0 : real(fd, buf, count);
}

ssize_t write(int fd, const void *buf, size_t count) {
    ssize_t (*real)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (fd > 2) RaiseBeforeWrite(fd);
    return real(fd, buf, count);
}

ssize_t copy_file_range(int in, off64_t *inAt, int out, off64_t *outAt, size_t count, unsigned flags) {
    ssize_t (*real)(int, off64_t *, int, off64_t *, size_t, unsigned) =
        (ssize_t(*)(int, off64_t *, int, off64_t *, size_t, unsigned))dlsym(RTLD_NEXT, "copy_file_range");
    RaiseBeforeWrite(out);
    count = Allowed(in, count);
    if (count == (size_t)-1) {
        errno = EIO;
        return -1;
    }
    return count == 0 ? 0 : real(in, inAt, out, outAt, count, flags);
}

static int NoTmpfile(int flags) {
    const char *no = getenv("ITDB_NO_TMPFILE");
    return (flags & O_TMPFILE) == O_TMPFILE && no && strcmp(no, "1") == 0;
}

int openat(int dir, const char *path, int flags, ...) {
    int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    if (flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (NoTmpfile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return openat(dir, path, flags, mode);
}
