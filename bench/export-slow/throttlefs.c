// A passthrough file system that moves data no faster than a slow USB stick: it mirrors a backing
// folder and lets writes pass at most at --write-mbps and reads at --read-mbps (megabytes of
// 1,000,000 bytes per second), each direction one transfer after the other, as over one wire.
// Files are opened for direct I/O, so every read and write reaches this process: nothing is
// served from the page cache, and a read-back after a flush really crosses the slow wire.
//
//   throttlefs BACKING MOUNTPOINT [--write-mbps N] [--read-mbps N] [FUSE options, e.g. -f]

#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int backing = -1;

// One direction of the wire: when it is free again, in nanoseconds of CLOCK_MONOTONIC.
struct Wire {
    pthread_mutex_t mutex;
    double bytesPerNs;
    long long freeAt;
};
static struct Wire writes = {PTHREAD_MUTEX_INITIALIZER, 0.020, 0};
static struct Wire reads = {PTHREAD_MUTEX_INITIALIZER, 0.030, 0};

static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Books `bytes` on the wire after what is booked already and sleeps until they have passed.
static void pass(struct Wire* wire, size_t bytes) {
    pthread_mutex_lock(&wire->mutex);
    const long long start = now() > wire->freeAt ? now() : wire->freeAt;
    wire->freeAt = start + (long long)((double)bytes / wire->bytesPerNs);
    const long long until = wire->freeAt;
    pthread_mutex_unlock(&wire->mutex);
    const struct timespec at = {until / 1000000000LL, until % 1000000000LL};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) == EINTR) {
    }
}

// The path below the backing folder: "/" is the folder itself.
static const char* inside(const char* path) { return path[1] == '\0' ? "." : path + 1; }

static int result(int value) { return value < 0 ? -errno : 0; }

static void* init(struct fuse_conn_info* conn, struct fuse_config* config) {
    (void)conn;
    config->direct_io = 1;
    config->use_ino = 1;
    config->entry_timeout = config->attr_timeout = config->negative_timeout = 0;
    return NULL;
}

static int getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi != NULL) return result(fstat((int)fi->fh, st));
    return result(fstatat(backing, inside(path), st, AT_SYMLINK_NOFOLLOW));
}

static int readdir_(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                    enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    const int fd = openat(backing, inside(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return -errno;
    }
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        struct stat st = {.st_ino = entry->d_ino, .st_mode = (mode_t)(DTTOIF(entry->d_type))};
        if (fill(buf, entry->d_name, &st, 0, 0)) break;
    }
    closedir(dir);
    return 0;
}

static int mkdir_(const char* path, mode_t mode) { return result(mkdirat(backing, inside(path), mode)); }
static int rmdir_(const char* path) { return result(unlinkat(backing, inside(path), AT_REMOVEDIR)); }
static int unlink_(const char* path) { return result(unlinkat(backing, inside(path), 0)); }

static int rename_(const char* from, const char* to, unsigned int flags) {
    return result(renameat2(backing, inside(from), backing, inside(to), flags));
}

static int chmod_(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi != NULL) return result(fchmod((int)fi->fh, mode));
    return result(fchmodat(backing, inside(path), mode, 0));
}

static int truncate_(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi != NULL) return result(ftruncate((int)fi->fh, size));
    const int fd = openat(backing, inside(path), O_WRONLY);
    if (fd < 0) return -errno;
    const int done = result(ftruncate(fd, size));
    close(fd);
    return done;
}

static int utimens_(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
    if (fi != NULL) return result(futimens((int)fi->fh, times));
    return result(utimensat(backing, inside(path), times, AT_SYMLINK_NOFOLLOW));
}

static int open_(const char* path, struct fuse_file_info* fi) {
    const int fd = openat(backing, inside(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int create_(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int fd = openat(backing, inside(path), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int read_(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    if (n < 0) return -errno;
    pass(&reads, (size_t)n);
    return (int)n;
}

static int write_(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    if (n < 0) return -errno;
    pass(&writes, (size_t)n);
    return (int)n;
}

static int statfs_(const char* path, struct statvfs* st) {
    (void)path;
    return result(fstatvfs(backing, st));
}

static int release_(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fsync_(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    return result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fsyncdir_(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)dataOnly, (void)fi;
    const int fd = openat(backing, inside(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    const int done = result(fsync(fd));
    close(fd);
    return done;
}

static const struct fuse_operations operations = {
    .init = init,
    .getattr = getattr,
    .readdir = readdir_,
    .mkdir = mkdir_,
    .rmdir = rmdir_,
    .unlink = unlink_,
    .rename = rename_,
    .chmod = chmod_,
    .truncate = truncate_,
    .utimens = utimens_,
    .open = open_,
    .create = create_,
    .read = read_,
    .write = write_,
    .statfs = statfs_,
    .release = release_,
    .fsync = fsync_,
    .fsyncdir = fsyncdir_,
};

int main(int argc, char** argv) {
    // Our own options are taken out; the rest (the mount point and FUSE's options) go to FUSE.
    char** rest = calloc((size_t)argc + 1, sizeof *rest);
    int count = 0;
    const char* folder = NULL;
    for (int i = 0; i < argc; ++i) {
        if (i + 1 < argc && strcmp(argv[i], "--write-mbps") == 0) {
            writes.bytesPerNs = atof(argv[++i]) / 1000.0;
        } else if (i + 1 < argc && strcmp(argv[i], "--read-mbps") == 0) {
            reads.bytesPerNs = atof(argv[++i]) / 1000.0;
        } else if (i > 0 && folder == NULL && argv[i][0] != '-') {
            folder = argv[i];
        } else {
            rest[count++] = argv[i];
        }
    }
    if (folder == NULL || writes.bytesPerNs <= 0 || reads.bytesPerNs <= 0) {
        fprintf(stderr, "usage: throttlefs BACKING MOUNTPOINT [--write-mbps N] [--read-mbps N] [FUSE options]\n");
        return 2;
    }
    backing = open(folder, O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        perror(folder);
        return 1;
    }
    return fuse_main(count, rest, &operations, NULL);
}
