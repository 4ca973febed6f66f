/* What the references that start a program share: the child, started with
 * execv, dies with the reference (a benchmark that gives up on a hung run
 * kills the reference: the program it runs goes with it). */
#ifndef EMBERLEAF_REFERENCE_CHILD_H
#define EMBERLEAF_REFERENCE_CHILD_H

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

/* The child's pid, or -1 when it cannot be made; argv[0] is the program. */
static pid_t start_child(char** argv) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        execv(argv[0], argv);
        _exit(127);
    }
    return pid;
}

#endif
