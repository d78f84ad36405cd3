#include "skips.hpp"

#include "target.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace test {
namespace {

// Why valgrind cannot look at this build, or "".
std::string why_no_valgrind()
{
    const Target& t = target();
    if (t.sanitized) {
        return "it is sanitized";
    }
    if (!t.native()) {
        return "valgrind runs only this machine's own programs";
    }
    return t.valgrind.empty() ? "valgrind was not found" : "";
}

}  // namespace

std::string why_no_strace()
{
    const Target& t = target();
    const char* why = !t.native()        ? "it would trace qemu's calls"
                      : t.sanitized      ? "the sanitizers' runtime makes calls of its own"
                      : t.strace.empty() ? "strace was not found"
                                         : nullptr;
    return why == nullptr ? "" : std::string("strace cannot show this build's own calls: ") + why;
}

std::string why_no_allocation_count()
{
    std::string why =
        target().static_program ? "the allocator is linked into the program" : why_no_valgrind();
    return why.empty() ? "" : "valgrind cannot count this build's allocations: " + why;
}

std::string why_no_instruction_count()
{
    std::string why = why_no_valgrind();
    if (why.empty() && target().plain_loop.empty()) {
        why = "the plain loop was not built";
    }
    return why.empty() ? "" : "callgrind cannot count this build's instructions: " + why;
}

std::string on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::string why_no_write_count()
{
    return target().sanitized ? "the sanitizers' runtime makes write calls of its own" : "";
}

std::string why_no_stdbuf()
{
    const Target& t = target();
    // stdbuf works by preloading a library of this machine's into the
    // program, which only a dynamic program of this machine's loads, and
    // which the sanitizers' runtime will not have before it.
    const char* why = t.static_program ? "the static program loads no preloaded library"
                      : !t.native()    ? "qemu's program would be handed this machine's library"
                      : t.sanitized    ? "the sanitizers' runtime must be loaded first"
                      : on_path("stdbuf").empty() ? "stdbuf was not found"
                                                  : nullptr;
    return why == nullptr ? "" : std::string("stdbuf cannot change this build's buffering: ") + why;
}

std::string why_no_locale(const std::string& name)
{
    if (access((target().locales + "/" + name).c_str(), F_OK) == 0) {
        return "";
    }
    return "the locale " + name +
           " was not built: install the locale definitions (Debian: locales)";
}

void skip_if(const std::string& why_not)
{
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
}

}  // namespace test
