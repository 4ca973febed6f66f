/* Runs a program and writes its peak resident memory (KiB) to a file.
 *
 *   peak_rss OUT_FILE PROGRAM [ARGUMENT...]
 *
 * A child's peak as the kernel reports it includes what its parent held when
 * it was forked; started from this small program instead of from a large
 * benchmark, a program's peak is its own. Exits with the program's status.
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "child.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss OUT_FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const pid_t pid = start_child(argv + 2);
    if (pid < 0) return 1;
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) return 1;
    fprintf(out, "%ld\n", usage.ru_maxrss);
    if (fclose(out) != 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
