/* The least a full log download can be: the device opened, CMD_LOG_START, then
 * CMD_LOG_NEXT after each reply until the block with the end of the log, the blocks written
 * to OUT as the program stores them (the last one zeroed after its end marker). The requests
 * are the program's (65 bytes: report ID 0, the command, seven 0xFF, zeros); no project
 * code, so that the comparison is with nothing. DEVICE is a hidraw node (replies: 64 bytes)
 * or a socket of the virtual bus (65 bytes both ways, the reply's report ID first).
 *   bare_download DEVICE OUT
 * Exits 0 when the log ended, 1 otherwise (the reason on stderr). */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

enum { kLogStart = 0x24, kLogNext = 0x26, kMaxBlocks = 1024 };

static int Fail(const char* what)
{
    fprintf(stderr, "bare_download: %s: %s\n", what, strerror(errno));
    return 1;
}

/* FF AD BE EF ..., or eight 0xFF bytes. */
static int EndsLog(const unsigned char* e)
{
    static const unsigned char mark[4] = {0xFF, 0xAD, 0xBE, 0xEF};
    if (memcmp(e, mark, sizeof mark) == 0)
        return 1;
    for (int i = 0; i < 8; ++i)
        if (e[i] != 0xFF)
            return 0;
    return 1;
}

/* A socket of the virtual bus, connected; or -1. */
static int Connect(const char* path)
{
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(a.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, (const struct sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Exactly n bytes (a stream may hand them over in pieces); 0 when they came. */
static int ReadAll(int fd, unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        p += r;
        n -= (size_t)r;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_download DEVICE OUT\n");
        return 2;
    }
    struct stat st;
    const int onBus = stat(argv[1], &st) == 0 && S_ISSOCK(st.st_mode);
    const int fd = onBus ? Connect(argv[1]) : open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Fail(argv[1]);
    FILE* out = fopen(argv[2], "wb");
    if (!out)
        return Fail(argv[2]);
    unsigned char request[65] = {0};
    memset(request + 2, 0xFF, 7);
    for (int block = 0; block < kMaxBlocks; ++block) {
        request[1] = block == 0 ? kLogStart : kLogNext;
        if (write(fd, request, sizeof request) != (ssize_t)sizeof request)
            return Fail("write");
        unsigned char wire[65];
        unsigned char* reply = onBus ? wire + 1 : wire;
        if (onBus ? ReadAll(fd, wire, 65) != 0 : read(fd, wire, 64) != 64)
            return Fail("read");
        int end = 0;
        while (end < 8 && !EndsLog(reply + 8 * end))
            ++end;
        if (end < 8)
            memset(reply + 8 * (end + 1), 0, 64 - 8 * (size_t)(end + 1));
        fwrite(reply, 1, 64, out);
        if (end < 8)
            return fclose(out) == 0 && close(fd) == 0 ? 0 : Fail("close");
    }
    fprintf(stderr, "bare_download: no end of log in %d blocks\n", kMaxBlocks);
    return 1;
}
