// memfdexec PROGRAM [ARGUMENT...]: runs PROGRAM from a copy of it in
// memory, as some launchers and self-extracting bundles do: the file is
// copied into a memory file named after it, which is run with fexecve.
// The process stays the same, so a test finds it by the pid it started.
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: memfdexec PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int file = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (file < 0 || fstat(file, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    char name[256];
    snprintf(name, sizeof name, "%s", argv[1]);
    const int memory = memfd_create(basename(name), MFD_CLOEXEC);
    if (memory < 0) {
        perror("memfd_create");
        return 1;
    }
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t sent = sendfile(memory, file, NULL, (size_t)left);
        if (sent <= 0) {
            perror("sendfile");
            return 1;
        }
        left -= sent;
    }
    close(file);
    fexecve(memory, argv + 1, environ);
    perror("fexecve");
    return 1;
}
