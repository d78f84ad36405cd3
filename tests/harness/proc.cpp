/*
 * Reads a process's state, threads, processor time and write counts from text files under /proc.
 * The helpers take the files apart, and the public functions pick out single values. Nothing is
 * kept between calls, so each answer is a snapshot that may be out of date at once. A process that
 * is gone shows up as a failed read, which each function turns into its own fallback value.
 */
#include "proc.hpp"

#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {
namespace {

// The fields of /proc/PID/stat after the command's name, which is in
// parentheses and may hold spaces; empty if there is no such process.
std::istringstream stat_fields(const std::string& dir)
{
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    // The last ')' is the one that closes the name, since a name may hold one itself: "41 (a) b) S
    // 1" leaves " S 1".
    const auto close = line.rfind(')');
    return std::istringstream(close == std::string::npos ? "" : line.substr(close + 1));
}

std::string proc_dir(pid_t pid)
{
    return "/proc/" + std::to_string(pid);
}

char state_of(const std::string& dir)
{
    // Stays '?' when there is nothing to extract from the stream.
    char state = '?';
    stat_fields(dir) >> state;
    return state;
}

// A count from /proc/PID/io, 0 if there is no such process.
std::size_t io_count(pid_t pid, const std::string& name)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::size_t value = 0;
    // The key is read with its colon, as in "wchar: 512", so callers must pass the name with the
    // colon too.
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
    return state_of(proc_dir(pid));
}

bool first_thread_ended(pid_t pid)
{
    const std::string tasks = proc_dir(pid) + "/task";
    std::error_code failed;
    const auto threads = std::distance(std::filesystem::directory_iterator(tasks, failed),
                                       std::filesystem::directory_iterator());
    // The first thread's id is the pid itself. A lone thread in state Z is an ended process, not
    // this case, hence more than one is required.
    return !failed && threads > 1 && state_of(tasks + "/" + std::to_string(pid)) == 'Z';
}

std::string threads_of(pid_t pid)
{
    std::error_code failed;
    std::vector<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator(proc_dir(pid) + "/task", failed)) {
        ids.push_back(task.path().filename());
    }
    if (failed || ids.empty()) {
        return "no such process";
    }
    // Sorted as text, so "100" comes before "99"; the order is steady but not numeric.
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const std::string& id : ids) {
        const std::string dir = proc_dir(pid) + "/task/" + id;
        std::string waits;
        std::getline(std::ifstream(dir + "/wchan"), waits);
        // An empty wchan or "0" names no place of waiting and is left out.
        text += (text.empty() ? "" : ", ") + id + " " + state_of(dir) +
                (waits.empty() || waits == "0" ? "" : " " + waits);
    }
    return text;
}

long processor_time(pid_t pid)
{
    std::istringstream fields = stat_fields(proc_dir(pid));
    // state, then ten fields before utime and stime.
    std::string skipped;
    // Skips fields 3 to 13 of the line, so that the next two read are 14 and 15, utime and stime.
    for (int field = 0; field < 11; ++field) {
        fields >> skipped;
    }
    long user = 0;
    long system = 0;
    // -1 keeps a missing process apart from one that has used no time yet; 12 and 5 ticks give 17.
    if (!(fields >> user >> system)) {
        return -1;
    }
    return user + system;
}

bool inside_a_write(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    // For a process that is not blocked the file holds the word "running", so no number is read
    // and the answer is false. Only write and writev count.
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
