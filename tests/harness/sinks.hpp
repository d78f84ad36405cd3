// The kinds of standard output the cases give the program, each one small
// object: how it is made, what arrives on it, what is done to it before the
// program's writes fail, what it must hold once the program has ended, and
// what the test lets go of when the case ends. A table's rows name a sink
// and what they expect; a new kind of output is one more sink.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"
#include "terminal.hpp"

#include <cstddef>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace test {

class Sink {
public:
    Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    virtual ~Sink() = default;

    // Gives the program this output.
    virtual void attach(Launch& launch) = 0;
    // Once the program runs: the test lets go of its copy of the program's end.
    virtual void started() {}
    // What has arrived since it was last asked, without waiting.
    virtual std::string arrived() { return {}; }
    // The pipe or socket the test reads, or -1.
    [[nodiscard]] virtual int reader() const { return -1; }
    // What is done to it, once the program writes, to make its writes
    // fail; a failure, with nothing done, if the program is not writing.
    virtual testing::AssertionResult make_it_fail(Child& /*child*/)
    {
        return testing::AssertionSuccess();
    }
    // What it holds once the program has ended.
    [[nodiscard]] virtual testing::AssertionResult holds_after() const
    {
        return testing::AssertionSuccess();
    }
    // When the case ends, however it ends: closes what the test holds open
    // (a reader, a terminal's master), so that nothing keeps the program
    // waiting.
    virtual void let_go() {}
};

using MakeSink = std::unique_ptr<Sink> (*)();

// What the test reads as it arrives: a pipe; a stream socket, as a service
// manager's log takes it; a file.
std::unique_ptr<Sink> pipe_sink();
std::unique_ptr<Sink> stream_socket_sink();
// A socket of records, where each write the program makes is one record.
std::unique_ptr<Sink> socket_of_records();
std::unique_ptr<Sink> file_sink();
std::unique_ptr<Sink> null_device_sink();
// Standard output on a descriptor the case holds and reads itself.
std::unique_ptr<Sink> output_on(int fd);

// Whose reader goes, with data still unread: a pipe, a stream socket and a
// TCP connection, closed; and one reset (SO_LINGER 0).
std::unique_ptr<Sink> pipe_whose_reader_goes();
std::unique_ptr<Sink> stream_socket_whose_reader_goes();
std::unique_ptr<Sink> tcp_whose_reader_goes();
std::unique_ptr<Sink> tcp_whose_reader_resets();

// That fail the program's writes of themselves: the full device; a
// standard output that is not open.
std::unique_ptr<Sink> full_device();
std::unique_ptr<Sink> closed_output();

// A terminal the program runs on as a shell's job, which the test reads
// and types into (the terminal stays the sink's).
class TerminalSink : public Sink {
public:
    // With its modes as `set_modes` makes them; a background job if
    // `background`.
    explicit TerminalSink(Modes set_modes, bool background = false);
    void attach(Launch& launch) override;
    std::string arrived() override { return term_.drain(); }
    void let_go() override { term_.hang_up(); }
    [[nodiscard]] Terminal& terminal() { return term_; }

protected:
    Terminal term_;
    bool background_;
};

// POSIX ones: a terminal, with output processing off, that hangs up once
// the program writes; a non-blocking pipe that nobody reads, which fills;
// a file whose size the program's limits cap, at some passes and bytes.
std::unique_ptr<Sink> terminal_that_hangs_up();
std::unique_ptr<Sink> full_nonblocking_pipe();
std::unique_ptr<Sink> file_capped_at(std::size_t passes, std::size_t bytes);

}  // namespace test
