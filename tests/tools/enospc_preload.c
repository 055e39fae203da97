// Preloaded into a test process to make the file system fail as a real one
// does, only while a flag file exists, so a test can switch a fault on and off
// under a running program.
//
//   BRENLO_FULL_FLAG=path    writes to regular files fail with ENOSPC, as on a
//                            full disk. Writes to pipes and terminals still
//                            work so the process can report.
//   BRENLO_FAULT_FLAG=path   the flag file's first word names the fault, which
//   BRENLO_FAULT_FILE=file   hits `file` and the folder it lies in:
//     EACCES, EIO            opening `file` fails so (a file that exists but
//                            cannot be read: another owner, a bad disk);
//     EROFS                  anything that would create, change or remove a
//                            name in the folder fails so (a read-only mount).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// POSIX guarantees this conversion works; ISO C only frowns on it.
#define REAL(name, type)                                                                                               \
    static type real_##name;                                                                                           \
    if (!real_##name) {                                                                                                \
        union {                                                                                                        \
            void* object;                                                                                              \
            type function;                                                                                             \
        } symbol = {dlsym(RTLD_NEXT, #name)};                                                                          \
        real_##name = symbol.function;                                                                                 \
    }

typedef int (*open_type)(const char*, int, ...);
typedef int (*openat_type)(int, const char*, int, ...);
typedef FILE* (*fopen_type)(const char*, const char*);
typedef int (*mkostemp_type)(char*, int);
typedef int (*mkstemp_type)(char*);
typedef int (*rename_type)(const char*, const char*);
typedef int (*renameat_type)(int, const char*, int, const char*);
typedef int (*unlink_type)(const char*);
typedef int (*mkdir_type)(const char*, mode_t);
typedef ssize_t (*write_type)(int, const void*, size_t);
typedef ssize_t (*writev_type)(int, const struct iovec*, int);

enum fault { NONE, EACCES_FAULT, EIO_FAULT, EROFS_FAULT };

static enum fault current_fault(void) {
    const char* flag = getenv("BRENLO_FAULT_FLAG");
    if (!flag || !getenv("BRENLO_FAULT_FILE")) return NONE;
    REAL(open, open_type)
    int fd = real_open(flag, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NONE;
    char word[16] = {0};
    ssize_t got = read(fd, word, sizeof word - 1);
    close(fd);
    if (got <= 0) return NONE;
    if (strncmp(word, "EACCES", 6) == 0) return EACCES_FAULT;
    if (strncmp(word, "EIO", 3) == 0) return EIO_FAULT;
    if (strncmp(word, "EROFS", 5) == 0) return EROFS_FAULT;
    return NONE;
}

// The absolute form of `path` as seen from `dirfd`, without resolving links.
static void absolute(int dirfd, const char* path, char* out, size_t size) {
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char base[PATH_MAX] = {0};
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) base[0] = 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = 0;
    }
    snprintf(out, size, "%s/%s", base, path);
}

static int is_fault_file(int dirfd, const char* path) {
    char full[PATH_MAX * 2];
    absolute(dirfd, path, full, sizeof full);
    return strcmp(full, getenv("BRENLO_FAULT_FILE")) == 0;
}

static int in_fault_folder(int dirfd, const char* path) {
    char full[PATH_MAX * 2];
    absolute(dirfd, path, full, sizeof full);
    const char* file = getenv("BRENLO_FAULT_FILE");
    const char* slash = strrchr(file, '/');
    size_t folder = slash ? (size_t)(slash - file) : 0;
    const char* last = strrchr(full, '/');
    return last && (size_t)(last - full) == folder && strncmp(full, file, folder) == 0;
}

// Gives the errno the call must fail with, or 0 to let it through.
static int open_fault(int dirfd, const char* path, int flags) {
    enum fault fault = current_fault();
    if (fault == NONE || !path) return 0;
    if ((fault == EACCES_FAULT || fault == EIO_FAULT) && is_fault_file(dirfd, path))
        return fault == EACCES_FAULT ? EACCES : EIO;
    if (fault == EROFS_FAULT && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && in_fault_folder(dirfd, path))
        return EROFS;
    return 0;
}

static int name_fault(int dirfd, const char* path) {
    return path && current_fault() == EROFS_FAULT && in_fault_folder(dirfd, path) ? EROFS : 0;
}

#define FAIL_WITH(error)                                                                                               \
    do {                                                                                                               \
        errno = (error);                                                                                               \
        return -1;                                                                                                     \
    } while (0)

static mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

// The four spellings of open differ only in their name and in whether they
// take a folder descriptor first.
#define OPEN_WRAPPER(name, type, parameters, dirfd, arguments_of_real)                                                 \
    int name parameters {                                                                                              \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        mode_t mode = mode_argument(flags, arguments);                                                                 \
        va_end(arguments);                                                                                             \
        int error = open_fault(dirfd, path, flags);                                                                    \
        if (error) FAIL_WITH(error);                                                                                   \
        REAL(name, type)                                                                                               \
        return real_##name arguments_of_real;                                                                          \
    }

OPEN_WRAPPER(open, open_type, (const char* path, int flags, ...), AT_FDCWD, (path, flags, mode))
OPEN_WRAPPER(open64, open_type, (const char* path, int flags, ...), AT_FDCWD, (path, flags, mode))
OPEN_WRAPPER(openat, openat_type, (int dirfd, const char* path, int flags, ...), dirfd, (dirfd, path, flags, mode))
OPEN_WRAPPER(openat64, openat_type, (int dirfd, const char* path, int flags, ...), dirfd, (dirfd, path, flags, mode))

// libstdc++'s file streams open through fopen, whose own open cannot be seen.
static int fopen_flags(const char* mode) {
    int flags = strchr(mode, '+') ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    return mode[0] == 'r' ? flags : flags | O_CREAT;
}

#define FOPEN_WRAPPER(name)                                                                                            \
    FILE* name(const char* path, const char* mode) {                                                                   \
        int error = open_fault(AT_FDCWD, path, fopen_flags(mode));                                                     \
        if (error) {                                                                                                   \
            errno = error;                                                                                             \
            return NULL;                                                                                               \
        }                                                                                                              \
        REAL(name, fopen_type)                                                                                         \
        return real_##name(path, mode);                                                                                \
    }

FOPEN_WRAPPER(fopen)
FOPEN_WRAPPER(fopen64)

// The C library makes temporary files with its own open, which cannot be seen.
int mkostemp(char* pattern, int flags) {
    int error = name_fault(AT_FDCWD, pattern);
    if (error) FAIL_WITH(error);
    REAL(mkostemp, mkostemp_type)
    return real_mkostemp(pattern, flags);
}

int mkstemp(char* pattern) {
    int error = name_fault(AT_FDCWD, pattern);
    if (error) FAIL_WITH(error);
    REAL(mkstemp, mkstemp_type)
    return real_mkstemp(pattern);
}

int rename(const char* from, const char* to) {
    int error = name_fault(AT_FDCWD, from) ? EROFS : name_fault(AT_FDCWD, to);
    if (error) FAIL_WITH(error);
    REAL(rename, rename_type)
    return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    int error = name_fault(from_dir, from) ? EROFS : name_fault(to_dir, to);
    if (error) FAIL_WITH(error);
    REAL(renameat, renameat_type)
    return real_renameat(from_dir, from, to_dir, to);
}

int link(const char* from, const char* to) {
    int error = name_fault(AT_FDCWD, to);
    if (error) FAIL_WITH(error);
    REAL(link, rename_type)
    return real_link(from, to);
}

int unlink(const char* path) {
    int error = name_fault(AT_FDCWD, path);
    if (error) FAIL_WITH(error);
    REAL(unlink, unlink_type)
    return real_unlink(path);
}

int mkdir(const char* path, mode_t mode) {
    int error = name_fault(AT_FDCWD, path);
    if (error) FAIL_WITH(error);
    REAL(mkdir, mkdir_type)
    return real_mkdir(path, mode);
}

static int disk_full_for(int fd) {
    struct stat info;
    const char* flag = getenv("BRENLO_FULL_FLAG");
    return flag && access(flag, F_OK) == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    REAL(write, write_type)
    if (disk_full_for(fd)) FAIL_WITH(ENOSPC);
    return real_write(fd, buffer, count);
}

ssize_t writev(int fd, const struct iovec* vectors, int count) {
    REAL(writev, writev_type)
    if (disk_full_for(fd)) FAIL_WITH(ENOSPC);
    return real_writev(fd, vectors, count);
}
