#include "proc.hpp"

#include <sys/syscall.h>

#include <fstream>
#include <sstream>
#include <string>

namespace test {
namespace {

// The fields of /proc/PID/stat after the command's name, which is in
// parentheses and may hold spaces; empty if there is no such process.
std::istringstream stat_fields(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return std::istringstream(close == std::string::npos ? "" : line.substr(close + 1));
}

// A count from /proc/PID/io, 0 if there is no such process.
std::size_t io_count(pid_t pid, const std::string& name)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::size_t value = 0;
    while (io >> key >> value) {
        if (key == name) {
            return value;
        }
    }
    return 0;
}

}  // namespace

char process_state(pid_t pid)
{
    char state = '?';
    stat_fields(pid) >> state;
    return state;
}

long processor_time(pid_t pid)
{
    std::istringstream fields = stat_fields(pid);
    // state, then ten fields before utime and stime.
    std::string skipped;
    for (int field = 0; field < 11; ++field) {
        fields >> skipped;
    }
    long user = 0;
    long system = 0;
    if (!(fields >> user >> system)) {
        return -1;
    }
    return user + system;
}

bool inside_a_write(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall >> number && (number == SYS_write || number == SYS_writev);
}

std::size_t bytes_written(pid_t pid)
{
    return io_count(pid, "wchar:");
}

std::size_t write_calls(pid_t pid)
{
    return io_count(pid, "syscw:");
}

}  // namespace test
