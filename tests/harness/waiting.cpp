#include "waiting.hpp"

namespace test {

testing::AssertionResult ended_by_itself(const Exit& how, std::size_t written)
{
    testing::AssertionResult result = testing::AssertionFailure();
    result << "it ended by itself, with " << testing::PrintToString(how);
    if (written > 0) {
        result << ", after " << written << " bytes";
    }
    return result;
}

testing::AssertionResult timed_out(std::chrono::milliseconds limit)
{
    return testing::AssertionFailure() << "not within " << limit.count() / 1000 << " s";
}

testing::AssertionResult stalled()
{
    return testing::AssertionFailure()
           << "it has used no processor time for " << quiet.count() << " s";
}

}  // namespace test
