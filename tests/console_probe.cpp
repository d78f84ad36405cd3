// Runs a program on this process's own Windows console, as a person at that
// console would, or hands it the kind of standard output a Windows shell
// hands it, and reports to a file what the program did.
//
// Usage:
//   console-probe console PROGRAM REPORT ROWS ACTION SECONDS
//     The program on the console. Once ROWS rows are finished on the screen,
//     ACTION: none, or ctrl_c (a Ctrl-C sent through the console's API,
//     and again, three at most, while the last reached no one on the
//     console in half of SECONDS); then, once one has reached the
//     console, waits up to SECONDS for it to end.
//   console-probe failure PROGRAM REPORT STDERR
//     Standard output on Z:\dev\full, so that the first write fails with
//     ERROR_DISK_FULL; standard error on the console (STDERR is "console")
//     or on the file STDERR. Waits for it to end.
//   console-probe pipe PROGRAM REPORT STDERR BYTES
//     Standard output the write end of a pipe made by CreatePipe, as cmd and
//     PowerShell make for "|", standard error on the file STDERR. Reads
//     BYTES from the pipe, closes it and waits for the program to end.
//
// The report, lines of "key value":
//   before NAME VALUE   the console's state before the program starts
//   running NAME VALUE  the same while the program runs
//   after NAME VALUE    the same once it has ended, or its first thread has
//                       (console, ctrl_c)
//   row TEXT            each finished row while it runs, from the top,
//                       trailing spaces cut (console)
//   after_row TEXT      each row once it has ended, down to the one below
//                       the cursor (console, ctrl_c)
//   before_action WHAT  running, or ended: whether the program was still
//                       running once the rows were read (console)
//   line TEXT           the row the failure line is on, in UTF-8 (failure)
//   line_after TEXT     the row below it (failure)
//   cursor_after X ROWS where the cursor is once the program has ended: its
//                       column, and how many rows below the line (failure)
//   want TEXT           what that line should be, in UTF-8 (failure)
//   want_bytes HEX      what the file should hold (failure)
//   read HEX            what came through the pipe (pipe)
//   ctrl_c_sent N       how many Ctrl-Cs it sent (console, ctrl_c)
//   ctrl_c_seen N       how many of them reached the probe itself
//   main_thread WHAT    ended, or running: the program's first thread,
//                       once the Ctrl-Cs have had their time (ctrl_c)
//   threads N           how many threads the program has then
//   ended CODE          its exit code (hex), or
//   ended running       still running at the end (then it is terminated)
//   error WHAT CODE     a step of the probe's own that failed
// The report never goes to the console, whose screen is what is looked at.

#include "harness/expected.hpp"

#include <windows.h>

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <string>

namespace {

HANDLE report = INVALID_HANDLE_VALUE;

void say(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string hex(unsigned long value)
{
    const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

std::string hex_bytes(const std::string& bytes)
{
    const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte / 16];
        text += digits[byte % 16];
    }
    return text;
}

std::string utf8(const std::wstring& text)
{
    const int size = static_cast<int>(text.size());
    std::string result(static_cast<std::size_t>(size) * 4, '\0');
    const int got = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(),
                                        static_cast<int>(result.size()), nullptr, nullptr);
    result.resize(static_cast<std::size_t>(got));
    return result;
}

[[noreturn]] void fail(const char* what)
{
    say(std::string("error ") + what + " " + hex(GetLastError()));
    ExitProcess(2);
}

HANDLE open_inherited(const char* name, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                disposition, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(name);
    }
    return handle;
}

HANDLE open_console(const char* name)
{
    return open_inherited(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

// Everything of the console's state that a program could change and leave
// changed for the person at it.
void record_state(const char* when, HANDLE out, HANDLE in)
{
    DWORD output_mode = 0;
    DWORD input_mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleMode(out, &output_mode) == 0 || GetConsoleMode(in, &input_mode) == 0 ||
        GetConsoleScreenBufferInfo(out, &screen) == 0) {
        fail("state");
    }
    CONSOLE_CURSOR_INFO shape{};
    if (GetConsoleCursorInfo(out, &shape) == 0) {
        fail("cursor");
    }
    char title[1024] = "";
    GetConsoleTitleA(title, sizeof title);
    const std::string prefix = std::string(when) + " ";
    say(prefix + "output_mode " + hex(output_mode));
    say(prefix + "input_mode " + hex(input_mode));
    say(prefix + "attributes " + hex(screen.wAttributes));
    say(prefix + "output_cp " + hex(GetConsoleOutputCP()));
    say(prefix + "input_cp " + hex(GetConsoleCP()));
    say(prefix + "cursor_size " + hex(shape.dwSize));
    say(prefix + "cursor_visible " + hex(static_cast<unsigned long>(shape.bVisible)));
    say(prefix + "title " + title);
}

CONSOLE_SCREEN_BUFFER_INFO screen_of(HANDLE out)
{
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(out, &screen) == 0) {
        fail("screen");
    }
    return screen;
}

COORD cursor(HANDLE out)
{
    return screen_of(out).dwCursorPosition;
}

SHORT width(HANDLE out)
{
    return screen_of(out).dwSize.X;
}

// The system's text for ERROR_DISK_FULL in this process's language, which
// is the program's: as characters (FormatMessageW) or in the ANSI code page
// (FormatMessageA), without its closing line break.
template <typename Char, typename Format>
std::basic_string<Char> disk_full_text(Format format_message)
{
    constexpr DWORD room = 512;
    Char text[room];
    DWORD size = format_message(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                ERROR_DISK_FULL, 0, text, room, nullptr);
    while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n')) {
        --size;
    }
    return {text, size};
}

// A row of the screen as characters, trailing spaces cut.
std::wstring row_text(HANDLE out, SHORT y)
{
    std::wstring row(static_cast<std::size_t>(width(out)), L' ');
    DWORD got = 0;
    if (ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                    &got) == 0) {
        fail("read");
    }
    while (got > 0 && row[got - 1] == L' ') {
        --got;
    }
    return row.substr(0, got);
}

// How many Ctrl-Cs have reached the probe, which shares the program's
// console: whether wine delivered one to the console's processes.
std::atomic<int> ctrl_c_seen{0};

// The probe stays to report whatever the program meets.
BOOL WINAPI stay(DWORD event)
{
    if (event == CTRL_C_EVENT) {
        ++ctrl_c_seen;
    }
    return TRUE;
}

PROCESS_INFORMATION start(const char* program, HANDLE in, HANDLE out, HANDLE err)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string command = std::string("\"") + program + "\"";
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &started) == 0) {
        fail("start");
    }
    return started;
}

// Reports how the program ended within limit; ends it if it has not.
bool ended(const PROCESS_INFORMATION& program, DWORD limit)
{
    DWORD code = 0;
    if (WaitForSingleObject(program.hProcess, limit) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(program.hProcess, &code) != 0) {
        say("ended " + hex(code));
        return true;
    }
    say("ended running");
    TerminateProcess(program.hProcess, 1);
    WaitForSingleObject(program.hProcess, INFINITE);
    return false;
}

constexpr DWORD patience = 60000;
// How long the system may take to end a process once its threads have.
constexpr DWORD process_end = 10000;

// How many threads a process has now, by the system's own list; -1 if the
// list cannot be had.
int threads_of(DWORD process_id)
{
    HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (list == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(list, &thread); more != 0; more = Thread32Next(list, &thread)) {
        count += thread.th32OwnerProcessID == process_id ? 1 : 0;
    }
    CloseHandle(list);
    return count;
}

void on_console(const char* program, SHORT rows, const std::string& action, DWORD limit)
{
    HANDLE out = open_console("CONOUT$");
    HANDLE in = open_console("CONIN$");
    // Tall enough that nothing scrolls while the probe looks.
    if (SetConsoleScreenBufferSize(out, COORD{width(out), 2000}) == 0) {
        fail("screen");
    }
    record_state("before", out, in);
    const PROCESS_INFORMATION started = start(program, in, out, out);
    bool main_ended = false;

    const DWORD begun = GetTickCount();
    while (cursor(out).Y < rows && GetTickCount() - begun < patience) {
        Sleep(10);
    }
    record_state("running", out, in);
    const SHORT finished = cursor(out).Y;
    for (SHORT y = 0; y < finished; ++y) {
        say("row " + utf8(row_text(out, y)));
    }

    // A program that stopped by itself would leave the same screen.
    say(std::string("before_action ") +
        (WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT ? "running" : "ended"));
    if (action == "ctrl_c") {
        // Wine now and then does not deliver a Ctrl-C sent this way (seen
        // once in some 260 runs beside a busy machine: the call succeeded
        // and a program with no handler of its own went on). The probe, on
        // the same console, sees whether it was delivered: another goes only
        // after one that reached no one, never after one that the program
        // went on through.
        int sent = 0;
        bool over = false;
        while (!over && sent < 3 && (sent == 0 || ctrl_c_seen < sent)) {
            if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
                fail("ctrl_c");
            }
            ++sent;
            // Until the program ends or the probe has the Ctrl-C too.
            for (DWORD waited = 0; !over && ctrl_c_seen < sent && waited < limit / 2;
                 waited += 50) {
                over = WaitForSingleObject(started.hProcess, 50) == WAIT_OBJECT_0;
            }
        }
        // Delivered: the program has the whole time to end by it, however
        // slowly a busy machine runs wine's handler thread. Its one thread
        // ends first; the process's end after it is the system's.
        if (!over && ctrl_c_seen >= sent) {
            const HANDLE ends[] = {started.hProcess, started.hThread};
            WaitForMultipleObjects(2, ends, FALSE, limit);
            WaitForSingleObject(started.hProcess, process_end);
        }
        say("ctrl_c_sent " + std::to_string(sent));
        say("ctrl_c_seen " + std::to_string(ctrl_c_seen.load()));
        main_ended = WaitForSingleObject(started.hThread, 0) == WAIT_OBJECT_0;
        say(std::string("main_thread ") + (main_ended ? "ended" : "running"));
        say("threads " + std::to_string(threads_of(started.dwProcessId)));
    }
    // Once its one thread has ended the program can change nothing more.
    if (ended(started, 0) || main_ended) {
        // What the person at the console is left with.
        record_state("after", out, in);
        const SHORT last = cursor(out).Y;
        for (SHORT y = 0; y <= last + 1; ++y) {
            say("after_row " + utf8(row_text(out, y)));
        }
    }
}

void failing(const char* program, const std::string& err_path)
{
    HANDLE full = open_inherited("Z:\\dev\\full", GENERIC_WRITE, OPEN_EXISTING);
    const bool on_console = err_path == "console";
    HANDLE out = on_console ? open_console("CONOUT$") : INVALID_HANDLE_VALUE;
    HANDLE err = on_console ? out : open_inherited(err_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    const COORD at = on_console ? cursor(out) : COORD{0, 0};
    const PROCESS_INFORMATION started = start(program, nullptr, full, err);
    ended(started, patience);

    const std::string prefix = std::string(test::expected_failure_prefix) + ": ";
    if (on_console) {
        say("line " + utf8(row_text(out, at.Y)));
        say("line_after " + utf8(row_text(out, static_cast<SHORT>(at.Y + 1))));
        const COORD now = cursor(out);
        say("cursor_after " + std::to_string(now.X) + " " + std::to_string(now.Y - at.Y));
        say("want " + prefix + utf8(disk_full_text<wchar_t>(FormatMessageW)));
    } else {
        say("want_bytes " + hex_bytes(prefix + disk_full_text<char>(FormatMessageA) + "\r\n"));
    }
}

void piped(const char* program, const char* err_path, DWORD bytes)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inherited, 0) == 0 ||
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) == 0) {
        fail("pipe");
    }
    HANDLE err = open_inherited(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    const PROCESS_INFORMATION started = start(program, nullptr, write_end, err);
    CloseHandle(write_end);
    std::string text;
    while (text.size() < bytes) {
        char buffer[4096];
        DWORD got = 0;
        const DWORD want = bytes - static_cast<DWORD>(text.size());
        if (ReadFile(read_end, buffer, want < sizeof buffer ? want : sizeof buffer, &got,
                     nullptr) == 0 ||
            got == 0) {
            break;
        }
        text.append(buffer, got);
    }
    // As `more` does when the person quits it.
    CloseHandle(read_end);
    say("read " + hex_bytes(text));
    ended(started, patience);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        return 2;
    }
    const std::string mode = argv[1];
    report = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (report == INVALID_HANDLE_VALUE) {
        return 2;
    }
    // A handler routine is the probe's own; ignoring Ctrl-C by a null one
    // would be handed down to the program.
    SetConsoleCtrlHandler(stay, TRUE);
    if (mode == "console" && argc == 7) {
        on_console(argv[2], static_cast<SHORT>(std::stoi(argv[4])), argv[5],
                   static_cast<DWORD>(std::stoul(argv[6])) * 1000);
    } else if (mode == "failure" && argc == 5) {
        failing(argv[2], argv[4]);
    } else if (mode == "pipe" && argc == 6) {
        piped(argv[2], argv[4], static_cast<DWORD>(std::stoul(argv[5])));
    } else {
        say("error usage 0");
    }
    CloseHandle(report);
    return 0;
}
