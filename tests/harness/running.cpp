#include "running.hpp"

#include "expect.hpp"
#include "waiting.hpp"

#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace test {

Running::Running(std::unique_ptr<Sink> sink, Launch launch) : sink_(std::move(sink))
{
    sink_->attach(launch);
    if (launch.err == run_file || (launch.err == null_device && launch.terminal == nullptr)) {
        err_ = temp_file();
        launch.err = err_.get();
    }
    child_ = std::make_unique<Child>(launch);
    sink_->started();
}

Running::~Running()
{
    end();
}

void Running::end()
{
    if (!child_) {
        return;
    }
    // A failed case says what the program did: a program that died at
    // start, or ended where it should have gone on, shows it here.
    if (testing::Test::HasFailure()) {
        std::cout << "  the program: " << what_it_did() << "\n";
    }
    // Ended first, then let go of: wine's console host, left on a terminal
    // that hangs up before its program has gone, spins without end.
    child_.reset();
    sink_->let_go();
}

std::string Running::what_it_did()
{
    const std::optional<Exit> how = child_->wait(std::chrono::milliseconds(0));
    std::string did = how ? "ended, " + testing::PrintToString(*how) : "still runs";
    if (err_.get() >= 0) {
        const std::string said = test::standard_error(err_.get(), 200);
        did += said.empty() ? "; nothing on standard error"
                            : "; its standard error begins " + testing::PrintToString(said);
    }
    return did;
}

std::string Running::read(std::size_t n)
{
    if (sink_->reader() < 0) {
        throw std::logic_error("this sink has no reader");
    }
    return read_while_running(*child_, sink_->reader(), n);
}

testing::AssertionResult Running::still_writing()
{
    std::size_t arrived = 0;
    return test::still_writing(*child_, [&] { return arrived += sink_->arrived().size(); });
}

std::string Running::standard_error(std::size_t limit) const
{
    if (err_.get() < 0) {
        throw std::logic_error("standard error is not the run's");
    }
    return test::standard_error(err_.get(), limit);
}

testing::AssertionResult Running::said(const std::string& want) const
{
    testing::AssertionResult same = same_text(standard_error(), want);
    if (!same) {
        same << " (on standard error)";
    }
    return same;
}

}  // namespace test
