/*
 * Sets the program's standard input through launch.in: the null device, closed, or a pipe already
 * holding keys. Only the pipe overrides untouched(), which reads the keys back to compare.
 */
#include "inputs.hpp"

#include "waiting.hpp"

#include <unistd.h>

namespace test {
namespace {

class NullInput : public Input {
public:
    void attach(Launch& launch) override { launch.in = null_device; }
};

class ClosedInput : public Input {
public:
    void attach(Launch& launch) override { launch.in = closed; }
};

class WaitingInput : public Input {
public:
    WaitingInput()
    {
        // A short write counts as failure too, since untouched() expects every key.
        if (write(in_.write.get(), keys_.data(), keys_.size()) !=
            static_cast<ssize_t>(keys_.size())) {
            fail_with_errno("write");
        }
    }
    void attach(Launch& launch) override { launch.in = in_.read.get(); }
    [[nodiscard]] testing::AssertionResult untouched() override
    {
        // With the write end closed, the read can meet end of file instead of waiting. Asking for
        // one byte more than was written would show extra input.
        in_.write.reset();
        const std::string left =
            read_exact(in_.read.get(), keys_.size() + 1, patience, writer_silence);
        if (left != keys_) {
            return testing::AssertionFailure() << "standard input was read";
        }
        return testing::AssertionSuccess();
    }

private:
    Channel in_ = make_pipe();
    std::string keys_ = "q\nexit\n\x03\x04 --help\n";
};

}  // namespace

std::unique_ptr<Input> null_input()
{
    return std::make_unique<NullInput>();
}
std::unique_ptr<Input> closed_input()
{
    return std::make_unique<ClosedInput>();
}
std::unique_ptr<Input> waiting_input()
{
    return std::make_unique<WaitingInput>();
}

}  // namespace test
