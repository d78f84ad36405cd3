// The tables of outputs that fail the program's writes: those whose reader
// goes, which end it as they end any writer in a pipeline, and those whose
// failure it names. Each platform's file adds the rows only it meets.
#pragma once

#include "platform.hpp"
#include "sinks.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

struct ReaderGoing {
    const char* name;
    MakeSink sink;
    Sigpipe sigpipe;
};
void PrintTo(const ReaderGoing& row, std::ostream* out);

class ReaderGone : public testing::TestWithParam<ReaderGoing> {};

struct Failure {
    const char* name;
    MakeSink sink;
    std::vector<int> ignored;  // signals, in what the program inherits
    // The reason the failure line gives: one of these.
    std::vector<std::string> reasons;
};
void PrintTo(const Failure& row, std::ostream* out);

class FailingOutput : public testing::TestWithParam<Failure> {};

}  // namespace test
