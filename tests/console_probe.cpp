// Runs a program on this process's own Windows console, as a person at that
// console would, and reports to a file what the console's screen shows,
// whether the console's state stayed as it was, and how the program ended.
//
// Usage: console-probe PROGRAM REPORT ROWS ACTION SECONDS
//   ROWS     how many finished rows to wait for on the screen
//   ACTION   none, or ctrl_c: a Ctrl-C sent through the console's API
//   SECONDS  how long to wait, after the action, for the program to end
//
// The report, lines of "key value":
//   before NAME VALUE   the console's state before the program starts
//   running NAME VALUE  the same while the program runs
//   row TEXT            each finished row, from the top, trailing spaces cut
//   ended CODE          its exit code (hex), or
//   ended running       still running after SECONDS (then it is terminated)
//   error WHAT CODE     a step of the probe's own that failed
// The report never goes to the console, whose screen is what is looked at.

#include <windows.h>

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

[[noreturn]] void fail(const char* what)
{
    say(std::string("error ") + what + " " + hex(GetLastError()));
    ExitProcess(2);
}

HANDLE open_console(const char* name)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(name);
    }
    return handle;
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
    char title[1024] = "";
    GetConsoleTitleA(title, sizeof title);
    const std::string prefix = std::string(when) + " ";
    say(prefix + "output_mode " + hex(output_mode));
    say(prefix + "input_mode " + hex(input_mode));
    say(prefix + "attributes " + hex(screen.wAttributes));
    say(prefix + "output_cp " + hex(GetConsoleOutputCP()));
    say(prefix + "input_cp " + hex(GetConsoleCP()));
    say(prefix + "title " + title);
}

// The row the cursor is on: every row above it is finished.
SHORT cursor_row(HANDLE out)
{
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(out, &screen) == 0) {
        fail("cursor");
    }
    return screen.dwCursorPosition.Y;
}

// The probe stays to report whatever the program meets.
BOOL WINAPI stay(DWORD /*event*/)
{
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        return 2;
    }
    report = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (report == INVALID_HANDLE_VALUE) {
        return 2;
    }
    const SHORT rows = static_cast<SHORT>(std::stoi(argv[3]));
    const std::string action = argv[4];
    const DWORD limit = static_cast<DWORD>(std::stoul(argv[5])) * 1000;

    // A handler routine is the probe's own; ignoring Ctrl-C by a null one
    // would be handed down to the program.
    SetConsoleCtrlHandler(stay, TRUE);
    HANDLE out = open_console("CONOUT$");
    HANDLE in = open_console("CONIN$");

    // Tall enough that nothing scrolls while the probe looks.
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(out, &screen) == 0 ||
        SetConsoleScreenBufferSize(out, COORD{screen.dwSize.X, 2000}) == 0) {
        fail("screen");
    }
    record_state("before", out, in);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::string command = std::string("\"") + argv[1] + "\"";
    PROCESS_INFORMATION program{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &program) == 0) {
        fail("start");
    }

    const DWORD started = GetTickCount();
    while (cursor_row(out) < rows && GetTickCount() - started < 60000) {
        Sleep(10);
    }
    record_state("running", out, in);
    const SHORT finished = cursor_row(out);
    const SHORT width = screen.dwSize.X;
    std::string row(static_cast<std::size_t>(width), ' ');
    for (SHORT y = 0; y < finished; ++y) {
        DWORD got = 0;
        if (ReadConsoleOutputCharacterA(out, row.data(), static_cast<DWORD>(width), COORD{0, y},
                                        &got) == 0) {
            fail("read");
        }
        while (got > 0 && row[got - 1] == ' ') {
            --got;
        }
        say("row " + row.substr(0, got));
    }

    if (action == "ctrl_c" && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
        fail("ctrl_c");
    }
    DWORD code = 0;
    if (WaitForSingleObject(program.hProcess, action == "none" ? 0 : limit) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(program.hProcess, &code) != 0) {
        say("ended " + hex(code));
    } else {
        say("ended running");
        TerminateProcess(program.hProcess, 1);
        WaitForSingleObject(program.hProcess, INFINITE);
    }
    CloseHandle(report);
    return 0;
}
