/*
 * Starts the program on a pipe and judges its progress by a running byte count.
 */
#include "piped.hpp"

#include "waiting.hpp"

namespace test {

Piped::Piped(Launch launch)
{
    Channel out = make_pipe();
    launch.out = out.write.get();
    launch.err = err.get();
    child = std::make_unique<Child>(launch);
    // The test's copy of the write end closes on return, so the reader can meet end of file.
    reader = std::move(out.read);
}

testing::AssertionResult still_writing(Piped& run)
{
    std::size_t read = 0;
    return still_writing(*run.child, [&] { return read += read_waiting(run.reader.get()).size(); });
}

}  // namespace test
