#include "platform.hpp"

#include <csignal>

namespace test {

const Platform& platform()
{
    static const Platform posix = [] {
        Platform made;
        made.newline = "\n";
        made.disk_full = "No space left on device";
        made.bad_handle = "Bad file descriptor";
        made.processor_time_tells = true;
        made.leaves_nothing_running = true;
        made.own_process_group = true;
        return made;
    }();
    return posix;
}

// The locales are the only set-up, and only one case needs them: it says
// so itself.
std::string not_set_up()
{
    return "";
}

Exit ending_once_reader_gone(Sigpipe sigpipe)
{
    return sigpipe == Sigpipe::at_default ? killed_by(SIGPIPE) : exited(1);
}

}  // namespace test
