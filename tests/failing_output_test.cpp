// Standard output that fails: a reader that goes ends the program quietly,
// as it ends any writer in a pipeline; any other failure is named on
// standard error, with status 1.

#include "failing_output.hpp"

#include "expect.hpp"
#include "skips.hpp"
#include "small_disk.hpp"
#include "waiting.hpp"

#include <algorithm>
#include <csignal>
#include <optional>

#include <gtest/gtest.h>

namespace test {

void PrintTo(const ReaderGoing& row, std::ostream* out)
{
    *out << row.name;
}

void PrintTo(const Failure& row, std::ostream* out)
{
    *out << row.name;
}

namespace {

// The program's inheritance as a shell may leave it: SIGPIPE at its
// default, ignored or blocked.
void inherit(Launch& launch, Sigpipe sigpipe)
{
    if (sigpipe == Sigpipe::ignored) {
        launch.ignored = {SIGPIPE};
    } else if (sigpipe == Sigpipe::blocked) {
        launch.blocked = {SIGPIPE};
    }
}

TEST_P(ReaderGone, EndsItQuietlyAsAPipelinesWriter)
{
    const ReaderGoing& row = GetParam();
    const std::unique_ptr<Sink> sink = row.sink();
    Fd err = temp_file();
    Launch launch;
    launch.err = err.get();
    inherit(launch, row.sigpipe);
    const std::unique_ptr<Child> child = start_into(*sink, launch);
    sink->make_it_fail(*child);
    EXPECT_EQ(child->wait(), ending_once_reader_gone(row.sigpipe));
    EXPECT_EQ(standard_error(err.get()), "");
}

INSTANTIATE_TEST_SUITE_P(
    , ReaderGone,
    testing::Values(
        ReaderGoing{"pipe", pipe_whose_reader_goes, Sigpipe::at_default},
        ReaderGoing{"pipe_sigpipe_ignored", pipe_whose_reader_goes, Sigpipe::ignored},
        ReaderGoing{"pipe_sigpipe_blocked", pipe_whose_reader_goes, Sigpipe::blocked},
        // The system answers a write into a stream socket whose reader closed
        // with data unread with ECONNRESET, or on some runs, for a UNIX
        // socket, EPIPE.
        ReaderGoing{"unix_stream", stream_socket_whose_reader_goes, Sigpipe::at_default},
        ReaderGoing{"unix_stream_sigpipe_ignored", stream_socket_whose_reader_goes,
                    Sigpipe::ignored},
        ReaderGoing{"tcp", tcp_whose_reader_goes, Sigpipe::at_default},
        ReaderGoing{"tcp_sigpipe_ignored", tcp_whose_reader_goes, Sigpipe::ignored},
        ReaderGoing{"tcp_reset", tcp_whose_reader_resets, Sigpipe::at_default},
        ReaderGoing{"tcp_reset_sigpipe_ignored", tcp_whose_reader_resets, Sigpipe::ignored}),
    by_name);

TEST_P(FailingOutput, EndsItWithStatus1AndNamesWhy)
{
    const Failure& row = GetParam();
    const std::unique_ptr<Sink> sink = row.sink();
    Fd err = temp_file();
    Launch launch;
    launch.err = err.get();
    launch.ignored = row.ignored;
    const std::unique_ptr<Child> child = start_into(*sink, launch);
    sink->make_it_fail(*child);
    EXPECT_EQ(child->wait(), exited(1));
    const std::string said = standard_error(err.get());
    std::vector<std::string> lines;
    for (const std::string& reason : row.reasons) {
        lines.push_back(failure_line(reason));
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end())
        << "it said " << testing::PrintToString(said.substr(0, 200)) << " where "
        << testing::PrintToString(lines.front()) << " was wanted";
    EXPECT_TRUE(sink->holds_after());
}

INSTANTIATE_TEST_SUITE_P(
    , FailingOutput,
    testing::Values(Failure{"full_device", full_device, {}, {platform().disk_full}},
                    Failure{"closed", closed_output, {}, {platform().bad_handle}}),
    by_name);

// A file whose disk fills, at sizes that leave room for part of a pass: the
// system takes what fits of the write that meets the end, and refuses the
// rest.
class FillingDisk : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        std::string why_not;
        out = file_on_small_disk(GetParam(), why_not);
        skip_if(why_not);
    }

    std::optional<Fd> out;
};

TEST_P(FillingDisk, EndsItWithStatus1AndSaysSoAfterWholePasses)
{
    Fd err = temp_file();
    Launch launch;
    launch.out = out->get();
    launch.err = err.get();
    Child child(launch);
    EXPECT_EQ(child.wait(), exited(1));
    EXPECT_EQ(standard_error(err.get()), failure_line(platform().disk_full));
    const std::string held = read_all(out->get());
    EXPECT_EQ(held.size(), GetParam());
    EXPECT_TRUE(only_passes(held, true));
}

INSTANTIATE_TEST_SUITE_P(, FillingDisk, testing::Values(16U << 10, 64U << 10, 1U << 20),
                         [](const auto& size) { return std::to_string(size.param >> 10) + "k"; });

}  // namespace
}  // namespace test
