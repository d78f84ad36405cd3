/*
 * Decides whether a case can run by looking at how the program was built and at what the machine
 * offers. The why_no functions return a Reason, empty when nothing stands in the way, and
 * skip_if() turns it into a skip or, in CI, a failure. That choice hangs on machine_lacks: lacks()
 * sets it and cannot_show() leaves it false, so a limit of the build itself skips in CI too.
 */
#include "skips.hpp"

#include "child.hpp"
#include "target.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// A null `why` gives the empty Reason, so callers can pass a chain of conditions that ends in
// nullptr when none of them holds.
Reason cannot_show(const std::string& what, const char* why)
{
    return why == nullptr ? Reason{} : Reason{what + ": " + why, false};
}

Reason lacks(const std::string& what, const std::string& install)
{
    return Reason{what + " was not found: install it (Debian: " + install + ")", true};
}

// Why valgrind cannot look at this build, or none.
Reason why_no_valgrind(const std::string& what)
{
    const Target& t = target();
    // A missing tool is reported only for a build it could examine. For a sanitized or emulated
    // build, installing it would not help, so the build's own limit is given instead.
    if (t.valgrind.empty() && t.native() && !t.sanitized) {
        return lacks("valgrind", "apt-get install valgrind");
    }
    return cannot_show(what, t.sanitized   ? "it is sanitized"
                             : !t.native() ? "valgrind runs only this machine's own programs"
                                           : nullptr);
}

}  // namespace

Reason why_no_strace()
{
    const Target& t = target();
    if (t.strace.empty() && t.native() && !t.sanitized) {
        return lacks("strace", "apt-get install strace");
    }
    return cannot_show("strace cannot show this build's own calls",
                       !t.native()   ? "it would trace qemu's calls"
                       : t.sanitized ? "the sanitizers' runtime makes calls of its own"
                                     : nullptr);
}

Reason why_no_allocation_count()
{
    // This comes before the search for valgrind, so a static program gets this reason, and skips
    // in CI, even where valgrind is not installed.
    if (target().static_program) {
        return cannot_show("valgrind cannot count this build's allocations",
                           "the allocator is linked into the program");
    }
    return why_no_valgrind("valgrind cannot count this build's allocations");
}

Reason why_no_instruction_count()
{
    Reason why = why_no_valgrind("callgrind cannot count this build's instructions");
    // The plain loop matters only once valgrind itself can be used, so an earlier reason is kept
    // and not overwritten.
    if (why.none() && target().plain_loop.empty()) {
        why = Reason{"the plain loop was not built: build the target status-feed-plain", true};
    }
    return why;
}

std::string on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
    // With PATH "/bin:/usr/bin", the first round has start 0 and end 4, the second start 5 and end
    // 13, and start 14 then ends the loop. After the last colon find() returns npos, which min()
    // cuts to the length.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // An empty entry, as between two colons, has end equal to start and is passed over, so the
        // current directory is not searched for it.
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

Reason why_no_write_count()
{
    return cannot_show(
        "the system cannot count this build's own write calls",
        target().sanitized ? "the sanitizers' runtime makes write calls of its own" : nullptr);
}

Reason why_no_stdbuf()
{
    const Target& t = target();
    // stdbuf works by preloading a library of this machine's into the
    // program, which only a dynamic program of this machine's loads, and
    // which the sanitizers' runtime will not have before it.
    const char* why = t.static_program ? "the static program loads no preloaded library"
                      : !t.native()    ? "qemu's program would be handed this machine's library"
                      : t.sanitized    ? "the sanitizers' runtime must be loaded first"
                                       : nullptr;
    // PATH is searched only when the build itself is no obstacle, so a build stdbuf cannot affect
    // never asks for an installation.
    if (why == nullptr && on_path("stdbuf").empty()) {
        return lacks("stdbuf", "apt-get install coreutils");
    }
    return cannot_show("stdbuf cannot change this build's buffering", why);
}

Reason why_no_ignored_signals()
{
    return cannot_show("signals the program ignores cannot be sent to it here",
                       target().native() ? nullptr
                                         : "qemu catches them with handlers of its own, which "
                                           "now and then interrupt its write (EINTR); the "
                                           "native suite holds this");
}

Reason why_no_first_process()
{
    if (!target().native()) {
        return cannot_show("the program cannot be a namespace's first process here",
                           "qemu would be, and it catches every signal itself; the native "
                           "suite holds this");
    }
    // Tries the real thing instead of checking for rights. The child leaves by _exit(), so it
    // neither flushes the test's copied stdio buffers nor runs its exit handlers.
    const pid_t child = fork_first_process();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    // The whole status is compared with 0, so a child killed by a signal counts as a failure as
    // well as one with a non-zero exit code.
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
        return Reason{
            "a process namespace cannot be made here (it takes root, or "
            "CAP_SYS_ADMIN): run the suite as root",
            true};
    }
    return {};
}

Reason why_no_locale(const std::string& name)
{
    if (access((target().locales + "/" + name).c_str(), F_OK) == 0) {
        return {};
    }
    return Reason{
        "the locale " + name +
            " was not built: install the locale definitions (Debian: apt-get install "
            "locales), and run the suite through ctest, whose fixture test-setup builds it",
        true};
}

bool in_ci()
{
    const char* ci = std::getenv("CI");
    const std::string value = ci == nullptr ? "" : ci;
    // The comparison is exact, so CI=False or CI=no still counts as CI.
    return !value.empty() && value != "0" && value != "false";
}

void say_what_this_machine_lacks()
{
    std::vector<std::string> said;
    // The reasons left out are those that never set machine_lacks, and the locale's, which needs a
    // name.
    for (const Reason& why :
         {why_no_strace(), why_no_allocation_count(), why_no_instruction_count(), why_no_stdbuf(),
          why_no_first_process()}) {
        // Without valgrind, the allocation and instruction counts can give the same text, which is
        // then printed once.
        if (why.machine_lacks && std::find(said.begin(), said.end(), why.text) == said.end()) {
            std::fprintf(stderr,
                         "the suite: cases that need it will skip here (in CI they fail): %s\n",
                         why.text.c_str());
            said.push_back(why.text);
        }
    }
}

void skip_if(const Reason& why_not)
{
    if (why_not.none()) {
        return;
    }
    if (why_not.machine_lacks && in_ci()) {
        // FAIL and GTEST_SKIP return from this function only. Called from SetUp, either keeps the
        // test body from running, but the rest of that SetUp still runs.
        FAIL() << why_not.text << " (in CI, which has it, this fails the case)";
    }
    GTEST_SKIP() << why_not.text;
}

}  // namespace test
