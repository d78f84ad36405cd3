// Standard output that fails: a reader that goes ends the program quietly,
// as it ends any writer in a pipeline; any other failure is named on
// standard error, with status 1.

#include "failure_tables.hpp"

#include "expect.hpp"
#include "skips.hpp"
#include "small_disk.hpp"
#include "target.hpp"
#include "waiting.hpp"

#include <algorithm>
#include <csignal>
#include <optional>

#include <gtest/gtest.h>

namespace test {

// As a shell may leave it: SIGPIPE at its default, ignored or blocked.
void inherit(Launch& launch, const ReaderGoneRow& row)
{
    if (row.sigpipe == Sigpipe::ignored) {
        launch.ignored = {SIGPIPE};
    } else if (row.sigpipe == Sigpipe::blocked) {
        launch.blocked = {SIGPIPE};
    }
}

void inherit(Launch& launch, const FailingOutputRow& row)
{
    launch.ignored = row.ignored;
}

namespace {

TEST_P(ReaderGone, EndsItQuietlyAsAPipelinesWriter)
{
    ASSERT_TRUE(run->make_it_fail());
    ASSERT_EQ(run->wait(), ending_once_reader_gone(GetParam().sigpipe));
    EXPECT_TRUE(run->said_nothing());
}

INSTANTIATE_TEST_SUITE_P(
    , ReaderGone,
    testing::Values(
        ReaderGoneRow{"pipe", pipe_whose_reader_goes, Sigpipe::at_default},
        ReaderGoneRow{"pipe_sigpipe_ignored", pipe_whose_reader_goes, Sigpipe::ignored},
        ReaderGoneRow{"pipe_sigpipe_blocked", pipe_whose_reader_goes, Sigpipe::blocked},
        // The system answers a write into a stream socket whose reader closed
        // with data unread with ECONNRESET, or on some runs, for a UNIX
        // socket, EPIPE.
        ReaderGoneRow{"unix_stream", stream_socket_whose_reader_goes, Sigpipe::at_default},
        ReaderGoneRow{"unix_stream_sigpipe_ignored", stream_socket_whose_reader_goes,
                      Sigpipe::ignored},
        ReaderGoneRow{"tcp", tcp_whose_reader_goes, Sigpipe::at_default},
        ReaderGoneRow{"tcp_sigpipe_ignored", tcp_whose_reader_goes, Sigpipe::ignored},
        ReaderGoneRow{"tcp_reset", tcp_whose_reader_resets, Sigpipe::at_default},
        ReaderGoneRow{"tcp_reset_sigpipe_ignored", tcp_whose_reader_resets, Sigpipe::ignored}),
    by_name);

TEST_P(FailingOutput, EndsItWithStatus1AndNamesWhy)
{
    const FailingOutputRow& row = GetParam();
    ASSERT_TRUE(run->make_it_fail());
    const std::optional<Exit> how = run->wait();
    ASSERT_TRUE(how) << "still running";
    EXPECT_EQ(*how, exited(1));
    std::vector<std::string> reasons = row.reasons;
    if (!target().native()) {
        reasons.insert(reasons.end(), row.also_under_qemu.begin(), row.also_under_qemu.end());
    }
    const std::string said = run->standard_error();
    const bool named = std::any_of(reasons.begin(), reasons.end(), [&](const std::string& reason) {
        return said == failure_line(reason);
    });
    EXPECT_TRUE(named) << run->said(failure_line(reasons.front())).message();
    EXPECT_TRUE(run->sink().holds_after());
}

INSTANTIATE_TEST_SUITE_P(
    , FailingOutput,
    testing::Values(FailingOutputRow{"full_device", full_device, {}, {target().disk_full}},
                    FailingOutputRow{"closed", closed_output, {}, {target().bad_handle}}),
    by_name);

// A file whose disk fills, at sizes that leave room for part of a pass: the
// system takes what fits of the write that meets the end, and refuses the
// rest.
class FillingDisk : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        Reason why_not;
        out = file_on_small_disk(GetParam(), why_not);
        skip_if(why_not);
    }

    std::optional<Fd> out;
};

TEST_P(FillingDisk, EndsItWithStatus1AndSaysSoAfterWholePasses)
{
    Running run(output_on(out->get()));
    const std::optional<Exit> how = run.wait();
    ASSERT_TRUE(how) << "still running";
    EXPECT_EQ(*how, exited(1));
    EXPECT_TRUE(run.said(failure_line(target().disk_full)));
    const std::string held = read_all(out->get());
    EXPECT_EQ(held.size(), GetParam());
    EXPECT_TRUE(only_passes(held, LastPass::may_be_cut));
}

INSTANTIATE_TEST_SUITE_P(, FillingDisk, testing::Values(16U << 10, 64U << 10, 1U << 20),
                         [](const auto& size) { return std::to_string(size.param >> 10) + "k"; });

}  // namespace
}  // namespace test
