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
 * A write fails with ENOSPC (a full disk), every other call with EIO.
 *
 * Power cuts: what a disk holds after the machine loses power is what was
 * flushed before, no more. With
 *
 *   EMBERLEAF_POWER_LOG   a file that gets, at every flush below the folder
 *                         (fsync, fdatasync of a file or folder; syncfs and
 *                         sync, which flush everything), what that flush
 *                         makes durable: a folder's entries ("D <inode> <n>",
 *                         then n lines "<d|f|l|o> <inode> <name>"), or a
 *                         file's bytes ("F <inode> <file>", the bytes copied
 *                         to <file>, the log's name and a number)
 *   EMBERLEAF_POWER_CUT   N: the power goes at the Nth flush, before it is
 *                         made (the process is killed; the log holds
 *                         the flushes before it)
 *
 * the test rebuilds the folder from how it was at the start and the log. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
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
static const char* power_log;
static long power_cut;

__attribute__((constructor)) static void start(void) {
    fault_dir = getenv("EMBERLEAF_FAULT_DIR");
    fault_dir_length = fault_dir ? strlen(fault_dir) : 0;
    const char* at = getenv("EMBERLEAF_FAULT_AT");
    fault_at = at ? atol(at) : 0;
    fault_from_on = at != NULL && strchr(at, '+') != NULL;
    const char* kill_it = getenv("EMBERLEAF_FAULT_KILL");
    fault_kill = kill_it != NULL && strcmp(kill_it, "1") == 0;
    fault_calls = getenv("EMBERLEAF_FAULT_CALLS");
    power_log = getenv("EMBERLEAF_POWER_LOG");
    const char* cut = getenv("EMBERLEAF_POWER_CUT");
    power_cut = cut ? atol(cut) : 0;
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
/* ---- power cuts ---- */

static pthread_mutex_t power_lock = PTHREAD_MUTEX_INITIALIZER;
static long flushes;
static long blobs;

static int real_open_path(const char* path, int flags) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return real(path, flags | O_CLOEXEC, 0600);
}
static ssize_t real_write_all(int fd, const char* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    size_t done = 0;
    while (done < size) {
        ssize_t n = real(fd, data + done, size - done);
        if (n <= 0) return -1;
        done += (size_t)n;
    }
    return (ssize_t)done;
}
static void real_close_fd(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real(fd);
}

/* Appends to the power log; one open per record keeps it simple. */
static void power_line(const char* text, size_t size) {
    int fd = real_open_path(power_log, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return;
    real_write_all(fd, text, size);
    real_close_fd(fd);
}

/* The entries of the folder open as `dir` (a descriptor of its own). */
static void power_folder(int dir, ino_t inode) {
    DIR* d = fdopendir(dir);
    if (d == NULL) {
        real_close_fd(dir);
        return;
    }
    size_t size = 0, capacity = 4096;
    char* text = malloc(capacity);
    long n = 0;
    for (struct dirent* e; text != NULL && (e = readdir(d)) != NULL;) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char type = e->d_type == DT_DIR ? 'd' : e->d_type == DT_REG ? 'f' : e->d_type == DT_LNK ? 'l' : 'o';
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'o';
        }
        if (size + strlen(e->d_name) + 64 > capacity) {
            capacity = 2 * capacity + strlen(e->d_name) + 64;
            char* more = realloc(text, capacity);
            if (more == NULL) break;
            text = more;
        }
        size += (size_t)sprintf(text + size, "%c %llu %s\n", type, (unsigned long long)e->d_ino, e->d_name);
        ++n;
    }
    closedir(d);
    char head[64];
    int h = snprintf(head, sizeof head, "D %llu %ld\n", (unsigned long long)inode, n);
    char* record = text ? malloc(size + (size_t)h) : NULL;
    if (record != NULL) {
        memcpy(record, head, (size_t)h);
        memcpy(record + h, text, size);
        power_line(record, size + (size_t)h);
    }
    free(record);
    free(text);
}

/* The bytes of the file open as `fd` as they are now. */
static void power_file(int fd, ino_t inode) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int in = real_open_path(path, O_RDONLY);
    if (in < 0) return;
    char blob[4200];
    snprintf(blob, sizeof blob, "%s.%ld", power_log, ++blobs);
    int out = real_open_path(blob, O_WRONLY | O_CREAT | O_TRUNC);
    if (out >= 0) {
        static ssize_t (*real_pread)(int, void*, size_t, off_t);
        if (!real_pread) real_pread = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
        char buffer[65536];
        off_t at = 0;
        for (ssize_t n; (n = real_pread(in, buffer, sizeof buffer, at)) > 0; at += n) real_write_all(out, buffer, (size_t)n);
        real_close_fd(out);
        char line[4300];
        int n = snprintf(line, sizeof line, "F %llu %s\n", (unsigned long long)inode, blob);
        power_line(line, (size_t)n);
    }
    real_close_fd(in);
}

/* Everything below `path`: a flush of the whole disk. */
static void power_tree(const char* path) {
    int dir = real_open_path(path, O_RDONLY | O_DIRECTORY);
    if (dir < 0) return;
    struct stat st;
    if (fstat(dir, &st) != 0) {
        real_close_fd(dir);
        return;
    }
    /* The folder's record first, from a descriptor of its own. */
    int again = real_open_path(path, O_RDONLY | O_DIRECTORY);
    if (again >= 0) power_folder(again, st.st_ino);
    DIR* d = fdopendir(dir);
    if (d == NULL) {
        real_close_fd(dir);
        return;
    }
    for (struct dirent* e; (e = readdir(d)) != NULL;) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char child[4096];
        if ((size_t)snprintf(child, sizeof child, "%s/%s", path, e->d_name) >= sizeof child) continue;
        struct stat cs;
        if (lstat(child, &cs) != 0) continue;
        if (S_ISDIR(cs.st_mode)) {
            power_tree(child);
        } else if (S_ISREG(cs.st_mode)) {
            int f = real_open_path(child, O_RDONLY | O_NOFOLLOW);
            if (f >= 0) {
                power_file(f, cs.st_ino);
                real_close_fd(f);
            }
        }
    }
    closedir(d);
}

/* A flush of `fd` (or, `whole`, of everything): the power goes now if its
 * turn has come; otherwise what it makes durable is noted. */
static void power_flush(int fd, int whole) {
    if (power_log == NULL || fault_dir_length == 0) return;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    static ssize_t (*real_readlink)(const char*, char*, size_t);
    if (!real_readlink) real_readlink = (ssize_t (*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    if (!whole) {
        ssize_t n = real_readlink(link, target, sizeof target - 1);
        if (n < 0) return;
        target[n] = '\0';
        if (!below(target)) return;
    }
    pthread_mutex_lock(&power_lock);
    if (++flushes == power_cut) kill(getpid(), SIGKILL);
    if (whole) {
        power_tree(fault_dir);
    } else {
        struct stat st;
        if (fstat(fd, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                int dir = real_open_path(target, O_RDONLY | O_DIRECTORY);
                if (dir >= 0) power_folder(dir, st.st_ino);
            } else if (S_ISREG(st.st_mode)) {
                power_file(fd, st.st_ino);
            }
        }
    }
    pthread_mutex_unlock(&power_lock);
}

int fsync(int fd) {
    REAL(fsync);
    if (watched_fd(fd) && fail_now("fsync", "", EIO)) return -1;
    power_flush(fd, 0);
    return real_fsync(fd);
}
int fdatasync(int fd) {
    REAL(fdatasync);
    if (watched_fd(fd) && fail_now("fdatasync", "", EIO)) return -1;
    power_flush(fd, 0);
    return real_fdatasync(fd);
}
int syncfs(int fd) {
    REAL(syncfs);
    if (watched_fd(fd) && fail_now("syncfs", "", EIO)) return -1;
    power_flush(fd, 1);
    return real_syncfs(fd);
}
void sync(void) {
    REAL(sync);
    power_flush(-1, 1);
    real_sync();
}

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
