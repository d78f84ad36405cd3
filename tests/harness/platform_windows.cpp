// A Windows program under wine: its C runtime writes in text mode, the
// system's words are wine's own, and there is no SIGPIPE. Its start is
// waited for in wine's server, so its own processor time says nothing of
// whether it has stopped.
#include "platform.hpp"

#include "target.hpp"

#include <unistd.h>

#include <cstdlib>

namespace test {

const Platform& platform()
{
    static const Platform windows = [] {
        Platform made;
        made.newline = "\r\n";
        made.disk_full = "Disk full.";
        made.bad_handle = "Invalid handle.";
        made.processor_time_tells = false;
        made.leaves_nothing_running = false;
        made.own_process_group = false;
        return made;
    }();
    return windows;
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
