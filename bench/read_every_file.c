/* read_every_file: the floor of the data-path benchmark. One process walks a
 * folder tree and reads every regular file once, in one reused buffer,
 * appending the bytes to one output file: what any image writer has to do at
 * least.
 *
 * Usage: read_every_file folder output
 * Exit status: 0 when every file was read and written, 1 otherwise. */
#define _XOPEN_SOURCE 700

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static int output = -1;
static char buffer[1 << 20];

static int CopyFile(const char* path, const struct stat* status, int type, struct FTW* where)
{
    int input;
    ssize_t n = 0;
    (void)status;
    (void)where;
    if (type != FTW_F)
        return 0;
    input = open(path, O_RDONLY);
    if (input < 0) {
        perror(path);
        return 1;
    }
    while ((n = read(input, buffer, sizeof buffer)) > 0) {
        if (write(output, buffer, (size_t)n) != n) {
            perror("write");
            close(input);
            return 1;
        }
    }
    close(input);
    if (n < 0)
        perror(path);
    return n < 0 ? 1 : 0;
}

int main(int argc, char** argv)
{
    int failed;
    if (argc != 3) {
        fprintf(stderr, "usage: read_every_file folder output\n");
        return 1;
    }
    output = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (output < 0) {
        perror(argv[2]);
        return 1;
    }
    failed = nftw(argv[1], CopyFile, 64, FTW_PHYS) != 0;
    if (fsync(output) != 0 || close(output) != 0)
        failed = 1;
    return failed;
}
