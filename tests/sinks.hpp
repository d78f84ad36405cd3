// The kinds of standard output the cases give the program, each one small
// object: how it is made, what arrives on it, what is done to it before the
// program's writes fail, and what it must hold once the program has ended.
// A table's rows name a sink and what they expect; a new kind of output is
// one more sink.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"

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
    // What has arrived since it was last asked, without waiting; and how
    // much of it there is, without taking it.
    virtual std::string arrived() { return {}; }
    [[nodiscard]] virtual std::size_t unread() const { return 0; }
    // What is done to it, once the program writes, to make its writes
    // fail; a fatal failure if the program is not writing first.
    virtual void make_it_fail(Child& /*child*/) {}
    // What it holds once the program has ended.
    [[nodiscard]] virtual testing::AssertionResult holds_after() const
    {
        return testing::AssertionSuccess();
    }
};

using MakeSink = std::unique_ptr<Sink> (*)();

// Starts the program as `launch` says, with its standard output on the sink.
std::unique_ptr<Child> start_into(Sink& sink, Launch launch);

// What the test reads as it arrives: a pipe; a stream socket, as a service
// manager's log takes it; a file.
std::unique_ptr<Sink> pipe_sink();
std::unique_ptr<Sink> stream_socket_sink();
std::unique_ptr<Sink> file_sink();
std::unique_ptr<Sink> null_device_sink();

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

// POSIX ones: a terminal, with output processing off, that hangs up once
// the program writes; a non-blocking pipe that nobody reads, which fills;
// a file whose size the program's limits cap, at some passes and bytes.
std::unique_ptr<Sink> hung_up_terminal();
std::unique_ptr<Sink> full_nonblocking_pipe();
std::unique_ptr<Sink> file_capped_at(std::size_t passes, std::size_t bytes);

}  // namespace test
