// The tables of outputs that fail the program's writes: those whose reader
// goes (ReaderGone), which end it as they end any writer in a pipeline, and
// those whose failure it names (FailingOutput). Each platform's file adds
// the rows only it meets.
#pragma once

#include "child.hpp"
#include "expect.hpp"
#include "platform.hpp"
#include "running.hpp"
#include "sinks.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

struct ReaderGoneRow : Named {
    MakeSink sink;
    Sigpipe sigpipe;  // as the program inherits it
};

struct FailingOutputRow : Named {
    MakeSink sink;
    std::vector<int> ignored;  // signals, in what the program inherits
    // The reason the failure line gives: one of these; under qemu, one of
    // these or of `also_under_qemu`, whose own signal handlers can
    // interrupt a write where natively nothing does.
    std::vector<std::string> reasons;
    std::vector<std::string> also_under_qemu = {};
};

// What the program inherits for a row.
void inherit(Launch& launch, const ReaderGoneRow& row);
void inherit(Launch& launch, const FailingOutputRow& row);

// Both tables' set-up: the program started on the row's sink, with what
// the row says it inherits.
template <typename Row>
class OutputThatFails : public testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        Launch launch;
        launch.err = run_file;  // where the case reads it, whatever the sink
        inherit(launch, this->GetParam());
        run = std::make_unique<Running>(this->GetParam().sink(), launch);
    }

    std::unique_ptr<Running> run;
};

class ReaderGone : public OutputThatFails<ReaderGoneRow> {};
class FailingOutput : public OutputThatFails<FailingOutputRow> {};

}  // namespace test
