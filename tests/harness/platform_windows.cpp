// A Windows program under wine: its C runtime writes in text mode, the
// system's words are wine's own, and there is no SIGPIPE. Its start is
// waited for in wine's server, so its own processor time says nothing of
// whether it has stopped.
#include "platform.hpp"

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
        return made;
    }();
    return windows;
}

Exit ending_once_reader_gone(Sigpipe /*sigpipe*/)
{
    return exited(1);
}

}  // namespace test
