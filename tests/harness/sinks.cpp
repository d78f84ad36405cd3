/*
 * Gives a program under test its standard output and plays the other end of it, be it a pipe, a
 * socket, a file, a device or a terminal. A run calls attach() before it starts the program,
 * started() right after, and let_go() once it has ended the program; in between, a case may
 * collect arrived() or call make_it_fail(). Checks on content count in passes, with passes(n) as
 * the expected text. Callers get their sinks from the factories at the end, since the classes in
 * the unnamed namespace cannot be named elsewhere.
 */
#include "sinks.hpp"

#include "expect.hpp"
#include "limits.hpp"
#include "platform.hpp"
#include "target.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <optional>

namespace test {
namespace {

// A pipe or a socket the test reads.
class ChannelSink : public Sink {
public:
    explicit ChannelSink(Channel channel) : channel_(std::move(channel)) {}
    void attach(Launch& launch) override { launch.out = channel_.write.get(); }
    // A copy of the write end kept here would hold the channel open, and the reader would never
    // meet end of file after the program has gone.
    void started() override { channel_.write.reset(); }
    std::string arrived() override { return read_waiting(channel_.read.get()); }
    [[nodiscard]] int reader() const override { return channel_.read.get(); }
    void let_go() override { channel_.read.reset(); }

protected:
    Channel channel_;
};

// One whose reader goes once it has read two passes and the program is
// still writing, with data still unread on a socket, the connection reset
// if `reset`.
class ClosingReader : public ChannelSink {
public:
    ClosingReader(Channel channel, bool socket, bool reset)
        : ChannelSink(std::move(channel)), socket_(socket), reset_(reset)
    {
    }

    testing::AssertionResult make_it_fail(Child& child) override
    {
        const int reader = channel_.read.get();
        testing::AssertionResult fine =
            whole_passes(read_while_running(child, reader, 2 * passes(1).size()));
        std::size_t read = 0;
        if (fine) {
            // still_writing compares totals while read_waiting hands over only new bytes, hence
            // the sum: 300 bytes and then 200 are reported as 300 and 500.
            fine = still_writing(child, [&] { return read += read_waiting(reader).size(); });
        }
        if (fine && socket_) {
            // The step above may have emptied the socket, so this waits for more to come in and
            // leaves it unread for the close below.
            fine = while_running(child, [&] { return bytes_waiting(reader) > 0; });
        }
        if (fine && reset_) {
            // Linger on, with zero seconds: closing a TCP socket then resets the connection at
            // once, so this has to be set before the close.
            const linger now{1, 0};
            if (setsockopt(reader, SOL_SOCKET, SO_LINGER, &now, sizeof now) != 0) {
                fail_with_errno("SO_LINGER");
            }
        }
        channel_.read.reset();
        return fine;
    }

private:
    bool socket_;
    bool reset_;
};

class FileSink : public Sink {
public:
    void attach(Launch& launch) override { launch.out = file_.get(); }
    std::string arrived() override
    {
        // seen_ is where the next read starts, so each call returns only what was added: 100 bytes
        // and then 40 move it from 0 to 100 to 140.
        std::string more = read_all(file_.get(), sink_read_limit, seen_);
        seen_ += static_cast<off_t>(more.size());
        return more;
    }

protected:
    Fd file_ = temp_file();
    off_t seen_ = 0;
};

// A file the program's file-size limit caps: the write that meets the
// limit hands over what fits of its pass.
class CappedFile : public FileSink {
public:
    CappedFile(std::size_t passes, std::size_t bytes) : passes_(passes), bytes_(bytes) {}
    void attach(Launch& launch) override
    {
        FileSink::attach(launch);
        // With passes_ 2, bytes_ 5 and a pass of 100 bytes the limit is 205, and holds_after()
        // expects two passes and the first 5 bytes of a third. Keep bytes_ within one pass: substr
        // stops at its end, the limit does not.
        launch.file_size_limit = passes_ * passes(1).size() + bytes_;
    }
    [[nodiscard]] testing::AssertionResult holds_after() const override
    {
        return same_text(read_all(file_.get()), passes(passes_) + passes(1).substr(0, bytes_));
    }

private:
    std::size_t passes_;
    std::size_t bytes_;
};

class DeviceSink : public Sink {
public:
    explicit DeviceSink(const char* path) : device_(open_path(path, O_WRONLY)) {}
    void attach(Launch& launch) override { launch.out = device_.get(); }

private:
    Fd device_;
};

class GivenOutput : public Sink {
public:
    // The descriptor is borrowed: nothing here closes it, and it must still be open when the
    // program is started.
    explicit GivenOutput(int fd) : fd_(fd) {}
    void attach(Launch& launch) override { launch.out = fd_; }

private:
    int fd_;
};

class ClosedSink : public Sink {
public:
    void attach(Launch& launch) override { launch.out = closed; }
};

class HangingUpTerminal : public TerminalSink {
public:
    HangingUpTerminal() : TerminalSink(no_output_processing) {}
    testing::AssertionResult make_it_fail(Child& child) override
    {
        std::string seen;
        testing::AssertionResult fine = while_running(child, [&] {
            seen += term_.read(100ms);
            return seen.size() >= 10 * passes(1).size();
        });
        if (!fine) {
            fine << " after " << seen.size() << " bytes";
        } else {
            // Reading stops once ten passes' worth of bytes is in, which can fall in the middle of
            // a pass.
            fine = only_passes(seen, LastPass::may_be_cut);
        }
        term_.hang_up();
        return fine;
    }
};

class FullNonblockingPipe : public ChannelSink {
public:
    FullNonblockingPipe() : ChannelSink(make_pipe())
    {
        // The flag belongs to the open pipe end, not to the descriptor number, so it still holds
        // for the program after started() closes the test's copy.
        if (fcntl(channel_.write.get(), F_SETFL, O_NONBLOCK) != 0) {
            fail_with_errno("fcntl");
        }
    }
    [[nodiscard]] testing::AssertionResult holds_after() const override
    {
        const std::string held = read_waiting(channel_.read.get());
        if (held.empty()) {
            return testing::AssertionFailure() << "the pipe holds nothing";
        }
        return whole_passes(held);
    }
};

}  // namespace

TerminalSink::TerminalSink(Modes set_modes, bool background) : background_(background)
{
    // Starting from the terminal's current modes means set_modes changes only the flags it
    // touches.
    termios modes = term_.modes();
    set_modes(modes);
    term_.set_modes(modes);
}

void TerminalSink::attach(Launch& launch)
{
    // The program's launch points into this sink, so the sink has to outlive the start; a run also
    // sees from it that standard error may stay on the terminal.
    launch.terminal = &term_;
    launch.background = background_;
}

std::unique_ptr<Sink> pipe_sink()
{
    return std::make_unique<ChannelSink>(make_pipe());
}
std::unique_ptr<Sink> stream_socket_sink()
{
    return std::make_unique<ChannelSink>(socket_pair(SOCK_STREAM));
}
std::unique_ptr<Sink> socket_of_records()
{
    return std::make_unique<ChannelSink>(socket_pair(SOCK_SEQPACKET));
}
std::unique_ptr<Sink> file_sink()
{
    return std::make_unique<FileSink>();
}
std::unique_ptr<Sink> null_device_sink()
{
    return std::make_unique<DeviceSink>("/dev/null");
}
std::unique_ptr<Sink> output_on(int fd)
{
    return std::make_unique<GivenOutput>(fd);
}
std::unique_ptr<Sink> pipe_whose_reader_goes()
{
    return std::make_unique<ClosingReader>(make_pipe(), false, false);
}
std::unique_ptr<Sink> stream_socket_whose_reader_goes()
{
    return std::make_unique<ClosingReader>(socket_pair(SOCK_STREAM), true, false);
}
std::unique_ptr<Sink> tcp_whose_reader_goes()
{
    return std::make_unique<ClosingReader>(tcp_connection(), true, false);
}
std::unique_ptr<Sink> tcp_whose_reader_resets()
{
    return std::make_unique<ClosingReader>(tcp_connection(), true, true);
}
std::unique_ptr<Sink> full_device()
{
    return std::make_unique<DeviceSink>("/dev/full");
}
std::unique_ptr<Sink> closed_output()
{
    return std::make_unique<ClosedSink>();
}
std::unique_ptr<Sink> terminal_that_hangs_up()
{
    return std::make_unique<HangingUpTerminal>();
}
std::unique_ptr<Sink> full_nonblocking_pipe()
{
    return std::make_unique<FullNonblockingPipe>();
}
std::unique_ptr<Sink> file_capped_at(std::size_t passes, std::size_t bytes)
{
    return std::make_unique<CappedFile>(passes, bytes);
}

}  // namespace test
