#include "first_process.hpp"

#include <csignal>
#include <initializer_list>

#include <unistd.h>

// The system delivers no signal to a namespace's first process at its
// default action, save those it raises itself for a fault: `podman stop`
// would wait out its time and kill it, and Ctrl-C would do nothing. The
// handler stands in for the default, as the container's runtime reports a
// process that a signal ended: 128 and the signal's number.
extern "C" {
static void end_as_by(int sig)
{
    _exit(128 + sig);
}
}

void end_by_signals_as_first_process()
{
    if (getpid() != 1) {
        return;
    }
    // Those a person, a runtime or the system (a gone reader, a file-size
    // limit) sends; one ignored by whoever started it stays ignored.
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                          SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF}) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction now {};
        now.sa_handler = end_as_by;
        sigemptyset(&now.sa_mask);
        sigaction(sig, &now, nullptr);
    }
}
