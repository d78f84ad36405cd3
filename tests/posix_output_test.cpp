// What only a POSIX program's output meets: a terminal that hangs up, a
// non-blocking pipe, file-size limits, writes seen one by one through a
// socket of records, and the C library's own words for a failure.

#include "expect.hpp"
#include "failing_output.hpp"
#include "skips.hpp"
#include "waiting.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// The reasons qemu may give for an ignored SIGHUP: it catches the signal
// with a handler of its own, which now and then interrupts the write that
// meets the closed terminal, where natively no ignored signal does.
std::vector<std::string> hang_up_reasons()
{
    std::vector<std::string> reasons{"Input/output error"};
    if (!target().native()) {
        reasons.emplace_back("Interrupted system call");
    }
    return reasons;
}

std::unique_ptr<Sink> file_capped_at_1_pass()
{
    return file_capped_at(1, 0);
}
std::unique_ptr<Sink> file_capped_at_7_passes()
{
    return file_capped_at(7, 0);
}
std::unique_ptr<Sink> file_capped_at_20000_passes()
{
    return file_capped_at(20000, 0);
}
std::unique_ptr<Sink> file_capped_inside_a_pass()
{
    return file_capped_at(7, 44);
}

INSTANTIATE_TEST_SUITE_P(
    posix, FailingOutput,
    testing::Values(
        // Every write then meets the closed terminal: a failure to name, not
        // a reader that has gone.
        Failure{"hung_up_terminal_sighup_ignored", hung_up_terminal, {SIGHUP}, hang_up_reasons()},
        Failure{"full_nonblocking_pipe",
                full_nonblocking_pipe,
                {},
                {"Resource temporarily unavailable"}},
        // With the file's size capped at n passes, the program writes exactly
        // those n passes and then fails its next write; capped inside a
        // pass, it writes what fits.
        Failure{"file_limit_at_1_pass", file_capped_at_1_pass, {SIGXFSZ}, {"File too large"}},
        Failure{"file_limit_at_7_passes", file_capped_at_7_passes, {SIGXFSZ}, {"File too large"}},
        Failure{"file_limit_at_20000_passes",
                file_capped_at_20000_passes,
                {SIGXFSZ},
                {"File too large"}},
        Failure{"file_limit_in_a_pass", file_capped_inside_a_pass, {SIGXFSZ}, {"File too large"}}),
    by_name);

// At its default, SIGXFSZ ends the program where its file meets the limit,
// with what fits of the pass in the file and nothing said.
TEST(FileSizeLimit, EndsItBySigxfszWithWhatFits)
{
    const std::unique_ptr<Sink> sink = file_capped_inside_a_pass();
    Fd err = temp_file();
    Launch launch;
    launch.err = err.get();
    EXPECT_EQ(start_into(*sink, launch)->wait(), killed_by(SIGXFSZ));
    EXPECT_EQ(standard_error(err.get()), "");
    EXPECT_TRUE(sink->holds_after());
}

// Through a socket of records, each write the program makes arrives as one
// record: every pass must be one, whole and alone. Under wine a redirected
// standard output is written at once whether the program flushes or not, so
// only the POSIX build shows what the program's own flush does; the pass
// is the same code in both.
TEST(Writes, EveryPassIsOneWriteOfItsOwn)
{
    Channel records = socket_pair(SOCK_SEQPACKET);
    Fd err = temp_file();
    Launch launch;
    launch.out = records.write.get();
    launch.err = err.get();
    Child child(launch);
    records.write.reset();

    std::vector<char> record(1 << 16);
    for (int write = 0; write < 5000; ++write) {
        ASSERT_TRUE(readable_while_running(child, records.read.get())) << "no write " << write;
        // MSG_TRUNC: the record's whole length, even past the buffer.
        const ssize_t got = recv(records.read.get(), record.data(), record.size(), MSG_TRUNC);
        ASSERT_EQ(got, static_cast<ssize_t>(target().pass().size())) << "write " << write;
        ASSERT_EQ(std::string(record.data(), static_cast<std::size_t>(got)), target().pass())
            << "write " << write;
    }
    EXPECT_EQ(standard_error(err.get()), "");
}

// The program writes through the C library's buffering as it leaves it:
// made unbuffered from outside, as stdbuf(1) can, a pass is no longer one
// write, though every write still ends inside a pass and the passes come
// whole. A program that set a buffer of its own would go on as before.
class Buffering : public SkipsWithout<why_no_stdbuf> {};

TEST_F(Buffering, IsTheCLibrarysThatStdbufChanges)
{
    Channel records = socket_pair(SOCK_SEQPACKET);
    Fd err = temp_file();
    Launch launch;
    launch.wrapper = {on_path("stdbuf"), "-o0"};
    launch.out = records.write.get();
    launch.err = err.get();
    Child child(launch);
    records.write.reset();

    const std::size_t pass = target().pass().size();
    std::string text;
    std::size_t writes = 0;
    std::vector<char> record(1 << 16);
    while (text.size() < 1000 * pass) {
        ASSERT_TRUE(readable_while_running(child, records.read.get())) << "no write " << writes;
        const ssize_t got = recv(records.read.get(), record.data(), record.size(), MSG_TRUNC);
        ASSERT_GT(got, 0) << "write " << writes;
        const auto size = static_cast<std::size_t>(got);
        ASSERT_LE(text.size() % pass + size, pass)
            << "write " << writes << " of " << size << " bytes goes past the end of a pass";
        text.append(record.data(), std::min(size, record.size()));
        ++writes;
    }
    EXPECT_TRUE(whole_passes(text));
    EXPECT_GT(writes, text.size() / pass) << "still one write a pass";
    EXPECT_EQ(standard_error(err.get()), "");
}

class FailureLine : public testing::Test {
protected:
    void SetUp() override { skip_if(why_no_locale("de_DE.UTF-8")); }
};

// The line gives the reason in the C library's own words whatever language
// the environment asks for, as the program reads no environment.
TEST_F(FailureLine, IsTheSameWhateverLanguageTheEnvironmentAsksFor)
{
    const std::unique_ptr<Sink> sink = full_device();
    Fd err = temp_file();
    Launch launch;
    launch.err = err.get();
    launch.env = std::vector<std::string>{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LANGUAGE=de",
                                          "LOCPATH=" + target().locales};
    EXPECT_EQ(start_into(*sink, launch)->wait(), exited(1));
    EXPECT_EQ(standard_error(err.get()), failure_line("No space left on device"));
}

// A full disk, seen as the system and the reader of standard error see it,
// without a tracer (which cannot look under qemu): the write that failed,
// then the line, as one write of its own, and no other write.
class FailureWrites : public SkipsWithout<why_no_write_count> {};

TEST_F(FailureWrites, AreThePassThatFailedAndTheLine)
{
    const std::unique_ptr<Sink> sink = full_device();
    Channel records = socket_pair(SOCK_SEQPACKET);
    Launch launch;
    launch.err = records.write.get();
    const std::unique_ptr<Child> child = start_into(*sink, launch);
    records.write.reset();
    EXPECT_EQ(child->wait(), exited(1));
    EXPECT_EQ(child->write_calls(), 2U) << "the pass, then the line";
    std::vector<std::string> said;
    std::vector<char> record(1 << 12);
    while (said.size() < 10 && bytes_waiting(records.read.get()) > 0) {
        const ssize_t got = recv(records.read.get(), record.data(), record.size(), MSG_DONTWAIT);
        ASSERT_GT(got, 0);
        said.emplace_back(record.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(said, std::vector<std::string>{failure_line(platform().disk_full)});
}

}  // namespace
}  // namespace test
