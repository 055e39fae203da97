// Preloaded into a test process: writes to regular files fail with ENOSPC, as
// on a full disk, while the file named by BRENLO_FULL_FLAG exists. Writes to
// pipes and terminals still work so the process can report.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real_write)(int, const void*, size_t);
    if (!real_write) {
        // POSIX guarantees this conversion works; ISO C only frowns on it.
        union {
            void* object;
            ssize_t (*function)(int, const void*, size_t);
        } symbol = {dlsym(RTLD_NEXT, "write")};
        real_write = symbol.function;
    }
    struct stat info;
    const char* flag = getenv("BRENLO_FULL_FLAG");
    int full = flag && access(flag, F_OK) == 0;
    if (full && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        errno = ENOSPC;
        return -1;
    }
    return real_write(fd, buffer, count);
}
