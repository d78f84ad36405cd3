// What only a POSIX program's output meets: a terminal that hangs up, a
// non-blocking pipe, file-size limits, writes seen one by one through a
// socket of records, and the C library's own words for a failure.

#include "expect.hpp"
#include "failure_tables.hpp"
#include "running.hpp"
#include "skips.hpp"
#include "target.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

INSTANTIATE_TEST_SUITE_P(posix, FailingOutput,
                         testing::Values(
                             // Every write then meets the closed terminal: a failure to name, not
                             // a reader that has gone. qemu catches the ignored SIGHUP with a
                             // handler of its own, which now and then interrupts that write.
                             FailingOutputRow{"hung_up_terminal_sighup_ignored",
                                              terminal_that_hangs_up,
                                              {SIGHUP},
                                              {"Input/output error"},
                                              {"Interrupted system call"}},
                             FailingOutputRow{"full_nonblocking_pipe",
                                              full_nonblocking_pipe,
                                              {},
                                              {"Resource temporarily unavailable"}},
                             // With the file's size capped at n passes, the program writes exactly
                             // those n passes and then fails its next write; capped inside a
                             // pass, it writes what fits.
                             FailingOutputRow{"file_limit_at_1_pass",
                                              [] { return file_capped_at(1, 0); },
                                              {SIGXFSZ},
                                              {"File too large"}},
                             FailingOutputRow{"file_limit_at_7_passes",
                                              [] { return file_capped_at(7, 0); },
                                              {SIGXFSZ},
                                              {"File too large"}},
                             FailingOutputRow{"file_limit_at_20000_passes",
                                              [] { return file_capped_at(20000, 0); },
                                              {SIGXFSZ},
                                              {"File too large"}},
                             FailingOutputRow{"file_limit_in_a_pass",
                                              [] { return file_capped_at(7, 44); },
                                              {SIGXFSZ},
                                              {"File too large"}}),
                         by_name);

// At its default, SIGXFSZ ends the program where its file meets the limit,
// with what fits of the pass in the file and nothing said.
TEST(FileSizeLimit, EndsItBySigxfszWithWhatFits)
{
    Running run(file_capped_at(7, 44));
    ASSERT_EQ(run.wait(), killed_by(SIGXFSZ));
    EXPECT_TRUE(run.said_nothing());
    EXPECT_TRUE(run.sink().holds_after());
}

// With standard error failing too, there is nowhere to say why: the
// failure still ends it at once, with status 1, its line not tried again.
TEST(FailingErrorOutput, EndsItWithStatus1AtOnce)
{
    const Fd full = open_path("/dev/full", O_WRONLY | O_CLOEXEC);
    Launch launch;
    launch.err = full.get();
    Running run(full_device(), launch);
    const std::optional<Exit> how = run.wait(writer_silence);
    ASSERT_TRUE(how) << "still running after " << writer_silence.count() << " s";
    EXPECT_EQ(*how, exited(1));
}

// Through a socket of records, each write the program makes arrives as one
// record: every pass must be one, whole and alone. Under wine a redirected
// standard output is written at once whether the program flushes or not, so
// only the POSIX build shows what the program's own flush does; the pass
// is the same code in both.
TEST(Writes, EveryPassIsOneWriteOfItsOwn)
{
    Running run(socket_of_records());
    Child& child = run.child();
    const int reader = run.sink().reader();
    std::vector<char> record(1 << 16);
    for (int write = 0; write < 5000; ++write) {
        ASSERT_TRUE(readable_while_running(child, reader)) << "no write " << write;
        // MSG_TRUNC: the record's whole length, even past the buffer.
        const ssize_t got = recv(reader, record.data(), record.size(), MSG_TRUNC);
        ASSERT_GT(got, 0) << "write " << write;
        const std::string text(record.data(),
                               std::min(record.size(), static_cast<std::size_t>(got)));
        ASSERT_TRUE(same_text(text, passes(1))) << "write " << write;
    }
    EXPECT_TRUE(run.said_nothing());
}

// The program writes through the C library's buffering as it leaves it:
// made unbuffered from outside, as stdbuf(1) can, a pass is no longer one
// write, though every write still ends inside a pass and the passes come
// whole. A program that set a buffer of its own would go on as before.
class Buffering : public SkipsWithout<why_no_stdbuf> {};

TEST_F(Buffering, IsTheCLibrarysThatStdbufChanges)
{
    Launch launch;
    launch.wrapper = {on_path("stdbuf"), "-o0"};
    Running run(socket_of_records(), launch);
    Child& child = run.child();
    const int reader = run.sink().reader();

    const std::size_t pass = passes(1).size();
    std::string text;
    std::size_t writes = 0;
    std::vector<char> record(1 << 16);
    while (text.size() < 1000 * pass) {
        ASSERT_TRUE(readable_while_running(child, reader)) << "no write " << writes;
        const ssize_t got = recv(reader, record.data(), record.size(), MSG_TRUNC);
        ASSERT_GT(got, 0) << "write " << writes;
        const auto size = static_cast<std::size_t>(got);
        ASSERT_LE(text.size() % pass + size, pass)
            << "write " << writes << " of " << size << " bytes goes past the end of a pass";
        text.append(record.data(), std::min(size, record.size()));
        ++writes;
    }
    EXPECT_TRUE(whole_passes(text));
    EXPECT_GT(writes, text.size() / pass) << "still one write a pass";
    EXPECT_TRUE(run.said_nothing());
}

Reason why_no_german()
{
    return why_no_locale("de_DE.UTF-8");
}

class FailureLine : public SkipsWithout<why_no_german> {};

// The line gives the reason in the C library's own words whatever language
// the environment asks for, as the program reads no environment.
TEST_F(FailureLine, IsTheSameWhateverLanguageTheEnvironmentAsksFor)
{
    Launch launch;
    launch.env = std::vector<std::string>{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LANGUAGE=de",
                                          "LOCPATH=" + target().locales};
    Running run(full_device(), launch);
    const std::optional<Exit> how = run.wait();
    ASSERT_TRUE(how) << "still running";
    EXPECT_EQ(*how, exited(1));
    EXPECT_TRUE(run.said(failure_line("No space left on device")));
}

// A full disk, seen as the system and the reader of standard error see it,
// without a tracer (which cannot look under qemu): the write that failed,
// then the line, as one write of its own, and no other write.
class FailureWrites : public SkipsWithout<why_no_write_count> {};

TEST_F(FailureWrites, AreThePassThatFailedAndTheLine)
{
    Channel records = socket_pair(SOCK_SEQPACKET);
    Launch launch;
    launch.err = records.write.get();
    Running run(full_device(), launch);
    records.write.reset();
    const std::optional<Exit> how = run.wait();
    ASSERT_TRUE(how) << "still running";
    EXPECT_EQ(*how, exited(1));
    EXPECT_EQ(run.child().write_calls(), 2U) << "the pass, then the line";
    std::vector<std::string> said;
    std::vector<char> record(1 << 12);
    while (said.size() < 10 && bytes_waiting(records.read.get()) > 0) {
        const ssize_t got = recv(records.read.get(), record.data(), record.size(), MSG_DONTWAIT);
        ASSERT_GT(got, 0);
        said.emplace_back(record.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(said, std::vector<std::string>{failure_line(target().disk_full)});
}

}  // namespace
}  // namespace test
