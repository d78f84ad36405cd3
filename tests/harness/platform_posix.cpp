#include "platform.hpp"

#include "target.hpp"

#include <csignal>

namespace test {

void describe_platform(Target& target)
{
    target.newline = "\n";
    target.disk_full = "No space left on device";
    target.bad_handle = "Bad file descriptor";
    target.processor_time_tells = true;
    target.leaves_nothing_running = true;
    target.own_process_group = true;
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
