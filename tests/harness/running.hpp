// The one way a case starts the program under test: a run owns the
// program, its output (a sink) and its standard error, and however the case
// ends, at its last line or at a failed ASSERT, ends the program and lets
// go of what the test holds open, so that nothing is left waiting for a
// later wait to time out.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"
#include "limits.hpp"
#include "sinks.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace test {

class Running {
public:
    // Starts the program as `launch` says, its standard output on `sink`.
    // Its standard error is a file of the run's (`run_file`) unless `launch`
    // puts it elsewhere, or it runs on a terminal, which then takes it
    // unless `launch` asks for `run_file`.
    explicit Running(std::unique_ptr<Sink> sink, Launch launch = {});
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running();

    [[nodiscard]] Child& child() { return *child_; }
    [[nodiscard]] Sink& sink() { return *sink_; }

    // Exactly n bytes of what arrives on the sink's reader; fewer if the
    // program ends or stalls first.
    std::string read(std::size_t n);
    // Whether it still runs and writes on the sink, which takes what has
    // arrived as it looks.
    testing::AssertionResult still_writing();
    // Makes its writes fail as the sink does.
    testing::AssertionResult make_it_fail() { return sink_->make_it_fail(*child_); }
    std::optional<Exit> wait() { return child_->wait(); }
    std::optional<Exit> wait(std::chrono::milliseconds limit) { return child_->wait(limit); }

    // What it wrote to standard error, from the run's file: whether it is
    // `want`, and whether it is nothing.
    [[nodiscard]] std::string standard_error(std::size_t limit = error_read_limit) const;
    [[nodiscard]] testing::AssertionResult said(const std::string& want) const;
    [[nodiscard]] testing::AssertionResult said_nothing() const { return said(""); }

    // Ends the program, if it still runs, and lets go of the sink; in a
    // case that has failed, first says how the program ended (or that it
    // still runs) and how its standard error begins.
    void end();
    [[nodiscard]] std::string what_it_did();

private:
    std::unique_ptr<Sink> sink_;
    Fd err_;
    std::unique_ptr<Child> child_;
};

}  // namespace test
