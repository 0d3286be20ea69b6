/* A library preloaded into a program under test (LD_PRELOAD) that makes one of its file
 * operations fail, or kills the program there, so that a test can see what each failure
 * leaves behind.
 *
 * The points counted are the calls that change files under one folder: write, pwrite and
 * writev on a regular file, fsync and fdatasync, close of a regular file open for writing,
 * open and openat that create a file or open one for writing, rename, renameat, renameat2
 * and linkat. Everything else passes untouched, so the display, pipes and the program's
 * output never count.
 *
 * Environment:
 *   TAVREL_FAULT_UNDER   only files under this folder count (required; nothing counts
 *                        without it)
 *   TAVREL_FAULT_AT      the point (1 = the first) that fails; 0 or unset: count only
 *   TAVREL_FAULT_MODE    enospc (default), eio, short (a write does half its bytes and
 *                        succeeds), full (a write does half its bytes, and every later
 *                        write fails with ENOSPC: a disk that fills) or kill (SIGKILL).
 *                        short and full count the writes only: TAVREL_FAULT_AT is then
 *                        the number of a write among the writes. stop: the process stops
 *                        there (SIGSTOP) until it is told to go on, and the call is made
 *   TAVREL_FAULT_CALL    only calls of this name count (for instance renameat2)
 *   TAVREL_FAULT_LASTING 1: every point from TAVREL_FAULT_AT on fails, not only that one
 *   TAVREL_FAULT_REPORT  a file that gets "injected <point> <call> <path>" when a fault is
 *                        made and "points <count> writes <count>" when the program ends
 *                        normally. The counts live in the file "<report>.counter", which the
 *                        program's own child processes share, so that the points of a
 *                        program and of the helpers it starts are counted as one series
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Mode { kEnospc, kEio, kShort, kFull, kKill, kStop };

static const char* g_under;
static size_t g_underLength;
static long g_at;
static int g_lasting;
static enum Mode g_mode = kEnospc;
static const char* g_report;
static const char* g_call;
/* The counts of points and writes, and whether a "full" fault has filled the disk: in the
 * counter file when there is one, else in the process. */
static atomic_long g_ownCounts[3];
static atomic_long* g_counts = g_ownCounts;
#define g_points g_counts[0]
#define g_writes g_counts[1]
#define g_full g_counts[2]

#define REAL(name) real_##name
static int Counted(const char* call, const char* path, int isWrite);
#define Fault(call, path) Counted(call, path, 0)
#define DECLARE(ret, name, ...)                                                              \
    static ret (*REAL(name))(__VA_ARGS__);
DECLARE(ssize_t, write, int, const void*, size_t)
DECLARE(ssize_t, pwrite, int, const void*, size_t, off_t)
DECLARE(ssize_t, pwrite64, int, const void*, size_t, off_t)
DECLARE(ssize_t, writev, int, const struct iovec*, int)
DECLARE(int, fsync, int)
DECLARE(int, fdatasync, int)
DECLARE(int, close, int)
DECLARE(int, open, const char*, int, ...)
DECLARE(int, open64, const char*, int, ...)
DECLARE(int, openat, int, const char*, int, ...)
DECLARE(int, openat64, int, const char*, int, ...)
DECLARE(int, rename, const char*, const char*)
DECLARE(int, renameat, int, const char*, int, const char*)
DECLARE(int, renameat2, int, const char*, int, const char*, unsigned)
DECLARE(int, linkat, int, const char*, int, const char*, int)

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

__attribute__((constructor)) static void Setup(void) {
#define BIND(name) REAL(name) = Next(#name);
    BIND(write) BIND(pwrite) BIND(pwrite64) BIND(writev) BIND(fsync) BIND(fdatasync)
    BIND(close) BIND(open) BIND(open64) BIND(openat) BIND(openat64) BIND(rename)
    BIND(renameat) BIND(renameat2) BIND(linkat)
    g_under = getenv("TAVREL_FAULT_UNDER");
    if (g_under && !*g_under) g_under = NULL;
    g_underLength = g_under ? strlen(g_under) : 0;
    const char* at = getenv("TAVREL_FAULT_AT");
    g_at = at ? strtol(at, NULL, 10) : 0;
    const char* lasting = getenv("TAVREL_FAULT_LASTING");
    g_lasting = lasting && strcmp(lasting, "1") == 0;
    const char* mode = getenv("TAVREL_FAULT_MODE");
    if (mode) {
        if (!strcmp(mode, "eio")) g_mode = kEio;
        else if (!strcmp(mode, "short")) g_mode = kShort;
        else if (!strcmp(mode, "full")) g_mode = kFull;
        else if (!strcmp(mode, "kill")) g_mode = kKill;
        else if (!strcmp(mode, "stop")) g_mode = kStop;
    }
    g_report = getenv("TAVREL_FAULT_REPORT");
    if (g_report && g_under) {
        char path[4200];
        snprintf(path, sizeof path, "%s.counter", g_report);
        int fd = REAL(openat)(AT_FDCWD, path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (ftruncate(fd, sizeof g_ownCounts) == 0) {
                void* shared = mmap(NULL, sizeof g_ownCounts, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (shared != MAP_FAILED) g_counts = shared;
            }
            REAL(close)(fd);
        }
    }
    g_call = getenv("TAVREL_FAULT_CALL");
    if (g_call && !*g_call) g_call = NULL;
}

/* A line appended to the report, with the real calls (never counted). */
static void Report(const char* line) {
    if (!g_report || !REAL(openat)) return;
    int fd = REAL(openat)(AT_FDCWD, g_report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    REAL(write)(fd, line, strlen(line));
    REAL(close)(fd);
}

__attribute__((destructor)) static void Finish(void) {
    if (!g_under) return;
    char line[64];
    snprintf(line, sizeof line, "points %ld writes %ld\n", atomic_load(&g_points),
             atomic_load(&g_writes));
    Report(line);
}

static int Under(const char* path) {
    return g_under && strncmp(path, g_under, g_underLength) == 0 &&
           (path[g_underLength] == '/' || path[g_underLength] == 0 ||
            g_under[g_underLength - 1] == '/');
}

/* The path of an open descriptor, or "" (the buffer holds PATH_MAX bytes). */
static const char* PathOfDescriptor(int fd, char* buffer, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buffer, size - 1);
    buffer[n > 0 ? n : 0] = 0;
    return buffer;
}

/* The absolute path of `name` relative to the folder `dir` (or the working folder). */
static const char* PathAt(int dir, const char* name, char* buffer, size_t size) {
    if (!name) return "";
    if (name[0] == '/') {
        snprintf(buffer, size, "%s", name);
        return buffer;
    }
    char folder[4096];
    if (dir == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder)) folder[0] = 0;
    } else {
        PathOfDescriptor(dir, folder, sizeof folder);
    }
    snprintf(buffer, size, "%s/%s", folder, name);
    return buffer;
}

static int RegularUnder(int fd, char* path, size_t size) {
    struct stat st;
    if (!g_under || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return Under(PathOfDescriptor(fd, path, size));
}

static int WritesOnly(void) { return g_mode == kShort || g_mode == kFull; }

/* Counts a point and says what to do there: 0 go on, 1 fail it. A kill never returns. */
static int Counted(const char* call, const char* path, int isWrite) {
    if (g_call && strcmp(call, g_call) != 0) return 0;
    long point = atomic_fetch_add(&g_points, 1) + 1;
    long write = isWrite ? atomic_fetch_add(&g_writes, 1) + 1 : 0;
    if (WritesOnly()) {
        if (!isWrite) return 0;
        point = write;
    }
    int hit = g_at > 0 && (point == g_at || (g_lasting && point > g_at));
    if (!hit) return 0;
    char line[4200];
    snprintf(line, sizeof line, "injected %ld %s %s\n", point, call, path);
    Report(line);
    if (g_mode == kKill) {
        raise(SIGKILL);
        for (;;) pause();
    }
    if (g_mode == kStop) {
        raise(SIGSTOP);
        return 0;
    }
    return 1;
}

static int FaultErrno(void) { return g_mode == kEio ? EIO : ENOSPC; }

/* Writes of `size` bytes: how many to let through, or -1 (errno set) to fail. */
static ssize_t WriteFault(int fd, size_t size, const char* call) {
    char path[4096];
    if (!RegularUnder(fd, path, sizeof path)) return (ssize_t)size;
    if (atomic_load(&g_full) && size > 0) {
        errno = ENOSPC;
        return -1;
    }
    if (!Counted(call, path, 1)) return (ssize_t)size;
    if (g_mode == kShort || g_mode == kFull) {
        if (g_mode == kFull) atomic_store(&g_full, 1);
        if (size > 1) return (ssize_t)(size / 2);
        if (g_mode == kShort) return (ssize_t)size;
    }
    errno = FaultErrno();
    return -1;
}

ssize_t write(int fd, const void* data, size_t size) {
    ssize_t n = WriteFault(fd, size, "write");
    return n < 0 ? -1 : REAL(write)(fd, data, (size_t)n);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    ssize_t n = WriteFault(fd, size, "pwrite");
    return n < 0 ? -1 : REAL(pwrite)(fd, data, (size_t)n, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    ssize_t n = WriteFault(fd, size, "pwrite64");
    return n < 0 ? -1 : REAL(pwrite64)(fd, data, (size_t)n, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += parts[i].iov_len;
    ssize_t n = WriteFault(fd, size, "writev");
    if (n < 0) return -1;
    if ((size_t)n == size) return REAL(writev)(fd, parts, count);
    /* A short write: the first n bytes only. */
    ssize_t done = 0;
    for (int i = 0; i < count && done < n; ++i) {
        size_t take = parts[i].iov_len;
        if (take > (size_t)(n - done)) take = (size_t)(n - done);
        ssize_t w = REAL(write)(fd, parts[i].iov_base, take);
        if (w < 0) return done > 0 ? done : -1;
        done += w;
        if ((size_t)w < take) break;
    }
    return done;
}

static int SyncFault(int fd, const char* call) {
    char path[4096];
    if (!g_under || !Under(PathOfDescriptor(fd, path, sizeof path)) || !Fault(call, path))
        return 0;
    errno = FaultErrno();
    return 1;
}

int fsync(int fd) { return SyncFault(fd, "fsync") ? -1 : REAL(fsync)(fd); }
int fdatasync(int fd) { return SyncFault(fd, "fdatasync") ? -1 : REAL(fdatasync)(fd); }

int close(int fd) {
    char path[4096];
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && RegularUnder(fd, path, sizeof path) &&
        Fault("close", path)) {
        /* The descriptor goes as a failed close leaves it; the error is what counts. */
        REAL(close)(fd);
        errno = FaultErrno();
        return -1;
    }
    return REAL(close)(fd);
}

static int Creates(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ||
           (flags & O_ACCMODE) != O_RDONLY;
}

static int OpenFault(int dir, const char* name, int flags, const char* call) {
    char path[4200];
    if (!g_under || !Creates(flags) || !Under(PathAt(dir, name, path, sizeof path)) ||
        !Fault(call, path))
        return 0;
    errno = FaultErrno();
    return 1;
}

static mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (OpenFault(AT_FDCWD, name, flags, "open")) return -1;
    return REAL(open)(name, flags, mode);
}

int open64(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (OpenFault(AT_FDCWD, name, flags, "open64")) return -1;
    return REAL(open64)(name, flags, mode);
}

int openat(int dir, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (OpenFault(dir, name, flags, "openat")) return -1;
    return REAL(openat)(dir, name, flags, mode);
}

int openat64(int dir, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (OpenFault(dir, name, flags, "openat64")) return -1;
    return REAL(openat64)(dir, name, flags, mode);
}

static int MoveFault(int dir, const char* name, const char* call) {
    char path[4200];
    if (!g_under || !Under(PathAt(dir, name, path, sizeof path)) || !Fault(call, path)) return 0;
    errno = g_mode == kEio ? EIO : ENOSPC;
    return 1;
}

int rename(const char* from, const char* to) {
    return MoveFault(AT_FDCWD, to, "rename") ? -1 : REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    return MoveFault(toDir, to, "renameat") ? -1 : REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (MoveFault(toDir, to, "renameat2")) return -1;
    if (REAL(renameat2)) return REAL(renameat2)(fromDir, from, toDir, to, flags);
    return (int)syscall(SYS_renameat2, fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    return MoveFault(toDir, to, "linkat") ? -1 : REAL(linkat)(fromDir, from, toDir, to, flags);
}
