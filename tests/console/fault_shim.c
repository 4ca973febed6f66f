/* Loaded with LD_PRELOAD into the program under test: fails the Nth file
 * system call that touches a path below EMBERLEAF_FAULT_DIR (or a file opened
 * there), the way a failing disk would, and notes which one it failed.
 *
 *   EMBERLEAF_FAULT_DIR   the folder whose calls count
 *   EMBERLEAF_FAULT_AT    N: the Nth such call fails (1-based); N+: that
 *                         call and every one after it (a disk gone bad)
 *   EMBERLEAF_FAULT_LOG   a file that gets one line when the fault is made
 *   EMBERLEAF_FAULT_CALLS only these calls count, e.g. "rename,renameat2,link"
 *                         (default: all of them)
 *   EMBERLEAF_FAULT_KILL  1: the process is killed (SIGKILL) at that call
 *                         instead, before the call is made
 *   EMBERLEAF_FAULT_TRACE a file that gets "<call> <path>" for every call
 *                         that counts, in order (to choose where to fail)
 *
 * A write fails with ENOSPC (a full disk), every other call with EIO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 65536

static const char* fault_dir;
static size_t fault_dir_length;
static long fault_at;
static int fault_from_on;
static int fault_kill;
static const char* fault_calls;
static long calls;
static unsigned char watched[MAX_FDS];

__attribute__((constructor)) static void start(void) {
    fault_dir = getenv("EMBERLEAF_FAULT_DIR");
    fault_dir_length = fault_dir ? strlen(fault_dir) : 0;
    const char* at = getenv("EMBERLEAF_FAULT_AT");
    fault_at = at ? atol(at) : 0;
    fault_from_on = at != NULL && strchr(at, '+') != NULL;
    const char* kill_it = getenv("EMBERLEAF_FAULT_KILL");
    fault_kill = kill_it != NULL && strcmp(kill_it, "1") == 0;
    fault_calls = getenv("EMBERLEAF_FAULT_CALLS");
}

/* Whether `call` is one of those that count. */
static int counted_call(const char* call) {
    if (fault_calls == NULL || *fault_calls == '\0') return 1;
    size_t length = strlen(call);
    for (const char* p = fault_calls; *p;) {
        const char* end = strchr(p, ',');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == length && strncmp(p, call, n) == 0) return 1;
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

static int below(const char* path) {
    return fault_dir_length > 0 && path != NULL && strncmp(path, fault_dir, fault_dir_length) == 0;
}

/* Whether `fd` is a file below the folder. The mark set at open is checked
 * against what the descriptor is now: a descriptor closed inside the C
 * library (fclose) and reused for another file keeps a stale mark. */
static __thread char fd_target[4096];
static int watched_fd(int fd) {
    if (fd < 0 || fd >= MAX_FDS || !__atomic_load_n(&watched[fd], __ATOMIC_RELAXED)) return 0;
    char link[64];
    char* target = fd_target;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    static ssize_t (*real_readlink)(const char*, char*, size_t);
    if (!real_readlink) real_readlink = (ssize_t (*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    ssize_t n = real_readlink(link, target, sizeof fd_target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    if (below(target)) return 1;
    __atomic_store_n(&watched[fd], 0, __ATOMIC_RELAXED);
    return 0;
}

static void append(const char* log, const char* format, const char* call, const char* what);
static void note(const char* call, const char* what) {
    const char* log = getenv("EMBERLEAF_FAULT_LOG");
    if (log == NULL) return;
    append(log, "fault %ld: %s %s\n", call, what);
}

static void append(const char* log, const char* format, const char* call, const char* what) {
    static int (*real_open)(const char*, int, ...);
    if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[4200];
    int n = format[0] == 'f' ? snprintf(line, sizeof line, format, fault_at, call, what)
                             : snprintf(line, sizeof line, format, call, what);
    static ssize_t (*real_write)(int, const void*, size_t);
    if (!real_write) real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (n > 0) real_write(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    close(fd);
}

/* Whether this counted call is the one to fail; sets errno when it is. */
static int fail_now(const char* call, const char* what, int error) {
    if (!counted_call(call)) return 0;
    long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    const char* trace = getenv("EMBERLEAF_FAULT_TRACE");
    if (trace != NULL) append(trace, "%s %s\n", call, what[0] ? what : fd_target);
    if (fault_at <= 0 || n < fault_at || (n > fault_at && !fault_from_on)) return 0;
    if (n == fault_at) note(call, what);
    if (fault_kill) kill(getpid(), SIGKILL);
    errno = error;
    return 1;
}

#define REAL(name) \
    static __typeof__(name)* real_##name; \
    if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static void watch(int fd, int on) {
    if (fd >= 0 && fd < MAX_FDS) __atomic_store_n(&watched[fd], (unsigned char)on, __ATOMIC_RELAXED);
}

/* open's mode argument, which it is passed only when it may create a file. */
#define TAKE_MODE(flags, mode)                    \
    do {                                          \
        if ((flags) & (O_CREAT | O_TMPFILE)) {    \
            va_list ap;                           \
            va_start(ap, flags);                  \
            mode = (mode_t)va_arg(ap, int);       \
            va_end(ap);                           \
        }                                         \
    } while (0)

static int open_common(const char* call, int (*real)(const char*, int, ...), const char* path, int flags,
                       mode_t mode) {
    if (below(path) && fail_now(call, path, EIO)) return -1;
    int fd = real(path, flags, mode);
    if (fd >= 0) watch(fd, below(path));
    return fd;
}

int open(const char* path, int flags, ...) {
    REAL(open);
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    return open_common("open", real_open, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    return open_common("open", real_open64, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    if (below(path) && fail_now("openat", path, EIO)) return -1;
    int fd = real_openat(dirfd, path, flags, mode);
    if (fd >= 0) watch(fd, below(path));
    return fd;
}

/* A call on a descriptor: fails with `error` when the descriptor is a file
 * below the folder and its turn has come. */
#define ON_FD(type, name, error, params, args)                    \
    type name params {                                            \
        REAL(name);                                               \
        if (watched_fd(fd) && fail_now(#name, "", error)) return -1; \
        return real_##name args;                                  \
    }

ON_FD(ssize_t, write, ENOSPC, (int fd, const void* data, size_t size), (fd, data, size))
ON_FD(ssize_t, read, EIO, (int fd, void* data, size_t size), (fd, data, size))
ON_FD(int, fsync, EIO, (int fd), (fd))
ON_FD(int, fdatasync, EIO, (int fd), (fd))
ON_FD(int, syncfs, EIO, (int fd), (fd))

int close(int fd) {
    REAL(close);
    int counted = watched_fd(fd);
    watch(fd, 0);
    int result = real_close(fd);
    /* Closed either way, as the kernel does; the error is what may be lost. */
    if (counted && fail_now("close", "", EIO)) return -1;
    return result;
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t size, unsigned flags) {
    REAL(copy_file_range);
    if ((watched_fd(in) || watched_fd(out)) && fail_now("copy_file_range", "", ENOSPC)) return -1;
    return real_copy_file_range(in, in_offset, out, out_offset, size, flags);
}

/* A call on a path, or on two (from, to): fails with EIO when either is below
 * the folder and its turn has come; the note names `path` or `to`. */
#define ON_PATH(name, params, args)                                   \
    int name params {                                                 \
        REAL(name);                                                   \
        if (below(path) && fail_now(#name, path, EIO)) return -1;     \
        return real_##name args;                                      \
    }
#define ON_TWO_PATHS(name, params, args)                                         \
    int name params {                                                            \
        REAL(name);                                                              \
        if ((below(from) || below(to)) && fail_now(#name, to, EIO)) return -1;  \
        return real_##name args;                                                 \
    }

ON_PATH(mkdir, (const char* path, mode_t mode), (path, mode))
ON_PATH(unlink, (const char* path), (path))
ON_TWO_PATHS(rename, (const char* from, const char* to), (from, to))
ON_TWO_PATHS(renameat2, (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),
             (from_dir, from, to_dir, to, flags))
ON_TWO_PATHS(link, (const char* from, const char* to), (from, to))
