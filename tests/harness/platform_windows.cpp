// A Windows program under wine: its C runtime writes in text mode, the
// system's words are wine's own, and there is no SIGPIPE. Its start is
// waited for in wine's server, so its own processor time says nothing of
// whether it has stopped.
#include "platform.hpp"

#include "target.hpp"

#include <unistd.h>

#include <cstdlib>

namespace test {

void describe_platform(Target& target)
{
    target.newline = "\r\n";
    target.disk_full = "Disk full.";
    target.bad_handle = "Invalid handle.";
    target.processor_time_tells = false;
    target.leaves_nothing_running = false;
    target.own_process_group = false;
}

// Wine's prefix, which a case must not make itself: four at once, each
// making it, would race.
std::string not_set_up()
{
    const char* named = std::getenv("WINEPREFIX");
    const std::string prefix = named != nullptr ? named : target().wine_prefix;
    if (access((prefix + "/system.reg").c_str(), F_OK) == 0) {
        return "";
    }
    return "wine's prefix " + prefix +
           " is not set up: run the cases through ctest, whose fixture test-setup makes it";
}

Exit ending_once_reader_gone(Sigpipe /*sigpipe*/)
{
    return exited(1);
}

}  // namespace test
