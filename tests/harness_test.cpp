// The harness's own checks and waits, each shown to fail on what it
// guards, and to pass what is right: a weakened check or wait would
// otherwise pass a wrong program unseen.

#include "child.hpp"
#include "descriptors.hpp"
#include "expect.hpp"
#include "expected.hpp"
#include "proc.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "target.hpp"
#include "waiting.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// POSIX has programs declare it; glibc declares it too, for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace test {
namespace {

// --- Texts -------------------------------------------------------------------

// One letter of the fourth line changed, whatever its words: the pass, and
// that line as it is and as it should be.
struct Typo {
    std::string pass;
    std::string wrong;
    std::string right;
};

Typo typo()
{
    Typo made{passes(1), "", expected_lines[3]};
    const std::size_t at = made.pass.find(made.right);
    made.pass[at + 2] = made.pass[at + 2] == 'x' ? 'y' : 'x';
    made.wrong = made.pass.substr(at, made.right.size());
    return made;
}

std::string with_typo()
{
    return typo().pass;
}

std::string with_first_byte(std::string text, char c)
{
    text.front() = c;
    return text;
}

std::string with_last_byte(std::string text, char c)
{
    text.back() = c;
    return text;
}

struct TextRow : Named {
    testing::AssertionResult (*check)();
    bool right;  // whether the check must pass
};

class TextChecks : public testing::TestWithParam<TextRow> {};

TEST_P(TextChecks, PassWhatIsRightAndFailWhatIsWrong)
{
    const testing::AssertionResult result = GetParam().check();
    EXPECT_EQ(static_cast<bool>(result), GetParam().right) << result.message();
}

INSTANTIATE_TEST_SUITE_P(
    , TextChecks,
    testing::Values(
        TextRow{"same_text_the_same", [] { return same_text(passes(3), passes(3)); }, true},
        TextRow{"same_text_a_prefix", [] { return same_text(passes(2), passes(3)); }, false},
        TextRow{"same_text_longer", [] { return same_text(passes(3), passes(2)); }, false},
        TextRow{"same_text_empty_for_text", [] { return same_text("", "x"); }, false},
        // Of the same length as what is wanted, and alike but for one byte:
        // a comparison of lengths, of a prefix or of the first line passes them.
        TextRow{"same_text_a_later_line_wrong",
                [] { return same_text(passes(2) + with_typo(), passes(3)); }, false},
        TextRow{"same_text_the_last_byte_wrong",
                [] { return same_text(with_last_byte(passes(3), 'x'), passes(3)); }, false},
        TextRow{"same_text_the_first_byte_wrong",
                [] { return same_text(with_first_byte(passes(3), 'x'), passes(3)); }, false},
        TextRow{"whole_passes", [] { return whole_passes(passes(4)); }, true},
        TextRow{"whole_passes_a_cut_pass",
                [] { return whole_passes(passes(3) + passes(1).substr(0, 30)); }, false},
        TextRow{"whole_passes_a_later_pass_wrong",
                [] { return whole_passes(passes(5) + with_typo() + passes(2)); }, false},
        TextRow{"whole_passes_nothing_before_the_first",
                [] { return whole_passes("\n" + passes(2)); }, false},
        TextRow{"whole_passes_the_last_byte_wrong",
                [] { return whole_passes(with_last_byte(passes(4), 'x')); }, false},
        TextRow{
            "only_passes_a_cut_pass",
            [] { return only_passes(passes(3) + passes(1).substr(0, 30), LastPass::may_be_cut); },
            true},
        TextRow{
            "only_passes_a_later_pass_wrong",
            [] { return only_passes(passes(5) + with_typo() + passes(2), LastPass::may_be_cut); },
            false},
        TextRow{
            "only_passes_the_cut_pass_wrong",
            [] { return only_passes(passes(2) + with_typo().substr(0, 80), LastPass::may_be_cut); },
            false}),
    by_name);

// A mismatch is shown by the bytes around it and where it is.
TEST(TextMessages, ShowTheBytesAroundTheFirstDifference)
{
    const std::string message = whole_passes(passes(5) + with_typo()).message();
    EXPECT_NE(message.find("pass 6"), std::string::npos) << message;
    EXPECT_NE(message.find(typo().wrong), std::string::npos) << message;
    EXPECT_NE(message.find(typo().right), std::string::npos) << message;
}

// --- Endings -------------------------------------------------------------------

TEST(Endings, AreTheSameOnlyWithTheSameKindAndNumber)
{
    EXPECT_EQ(exited(1), exited(1));
    EXPECT_EQ(killed_by(13), killed_by(13));
    EXPECT_FALSE(exited(13) == killed_by(13));
    EXPECT_FALSE(killed_by(1) == exited(1));
    EXPECT_FALSE(exited(1) == exited(2));
}

// --- Waits -------------------------------------------------------------------

// A program of this machine's, run without the emulator, into `sink`.
Launch shell(const std::string& script)
{
    Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    launch.host_program = true;
    return launch;
}

// A sleeping program has stalled: a wait for it gives up at once, saying so.
TEST(Waits, GiveUpOnASleepingProgramSayingItStalled)
{
    Child child(shell("exec sleep 100"));
    const auto began = std::chrono::steady_clock::now();
    const testing::AssertionResult waited = while_running(child, [] { return false; });
    ASSERT_FALSE(waited);
    EXPECT_NE(std::string(waited.message()).find("idle"), std::string::npos) << waited.message();
    EXPECT_LT(std::chrono::steady_clock::now() - began, patience / 2);
}

// What a program said on standard error is the text wanted, whole: not a
// part of it, nor more.
TEST(Said, IsTheWholeTextAndNoMore)
{
    Running run(null_device_sink(), shell("printf 'said: one line\\n' >&2"));
    ASSERT_EQ(run.wait(), exited(0));
    EXPECT_TRUE(run.said("said: one line\n"));
    EXPECT_FALSE(run.said("said: one"));
    EXPECT_FALSE(run.said("said: one line\n and more"));
    EXPECT_FALSE(run.said_nothing());
}

// A sink that notes, when it is let go of, whether the program is gone.
struct Witnessed {
    pid_t pid = 0;
    bool gone_first = false;
};

class Witness : public Sink {
public:
    explicit Witness(std::shared_ptr<Witnessed> seen) : seen_(std::move(seen)) {}
    void attach(Launch& /*launch*/) override {}
    void let_go() override { seen_->gone_first = kill(seen_->pid, 0) != 0; }

private:
    std::shared_ptr<Witnessed> seen_;
};

// However a case ends, its run ends the program before it lets go of the
// sink: a Windows console let go of first leaves wine's console host
// spinning on it.
TEST(Runs, EndTheProgramBeforeTheyLetGoOfTheSink)
{
    const auto seen = std::make_shared<Witnessed>();
    {
        Running run(std::make_unique<Witness>(seen), shell("exec sleep 100"));
        seen->pid = run.child().pid();
    }
    EXPECT_TRUE(seen->gone_first) << "the sink was let go of while the program still ran";
}

// A program blocked in a write to a full pipe is at work: it has not stalled.
TEST(Waits, CountAProgramBlockedInAWriteAsBusy)
{
    Running run(pipe_sink(), shell("exec yes"));
    Child& child = run.child();
    ASSERT_TRUE(while_running(child, [&] { return inside_a_write(child.pid()); }));
    const testing::AssertionResult waited = while_running(
        child, [] { return false; }, 3 * idle_limit);
    ASSERT_FALSE(waited);
    EXPECT_NE(std::string(waited.message()).find("not within"), std::string::npos)
        << waited.message();
}

struct WriterRow : Named {
    const char* script;
    bool writing;  // whether still_writing must pass
};

class StillWriting : public testing::TestWithParam<WriterRow> {};

// Still writing means it runs, wrote something, and then more.
TEST_P(StillWriting, HoldsOnlyForAProgramThatGoesOnWriting)
{
    Running run(pipe_sink(), shell(GetParam().script));
    const testing::AssertionResult result = run.still_writing();
    EXPECT_EQ(static_cast<bool>(result), GetParam().writing) << result.message();
}

INSTANTIATE_TEST_SUITE_P(, StillWriting,
                         testing::Values(WriterRow{"writes_on", "exec yes", true},
                                         WriterRow{"writes_then_ends", "printf 'x\\n'", false},
                                         WriterRow{"writes_then_sleeps",
                                                   "printf 'x\\n'; exec sleep 100", false},
                                         WriterRow{"writes_nothing", "exec sleep 100", false}),
                         by_name);

// --- What a program leaves behind ---------------------------------------------

// A program that starts another and is ended leaves it running: the Child
// kills it, and the case fails, naming it.
void start_one_that_leaves_a_sleeper()
{
    const Child child(shell("sleep 100 & exec sleep 100"));
    std::this_thread::sleep_for(300ms);  // the sleeper started
}

// Whether an ELF file asks for a loader (PT_INTERP), as a dynamic program
// does and a static one does not; nothing for a file that is not ELF.
template <typename Header, typename ProgramHeader>
bool asks_for_a_loader(const std::string& file)
{
    Header header{};
    std::memcpy(&header, file.data(), std::min(file.size(), sizeof header));
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment{};
        const std::size_t at = header.e_phoff + i * header.e_phentsize;
        if (at + sizeof segment > file.size()) {
            break;
        }
        std::memcpy(&segment, file.data() + at, sizeof segment);
        if (segment.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

std::optional<bool> loader_asked_for(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < EI_NIDENT || file.compare(0, SELFMAG, ELFMAG) != 0 ||
        file[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    return file[EI_CLASS] == ELFCLASS64 ? asks_for_a_loader<Elf64_Ehdr, Elf64_Phdr>(file)
                                        : asks_for_a_loader<Elf32_Ehdr, Elf32_Phdr>(file);
}

// The driver runs the program it says it does: the static driver a static
// program, read from the file it runs, the other a dynamic one.
TEST(Target, IsLinkedAsItsDriverSays)
{
    const std::optional<bool> dynamic = loader_asked_for(target().program);
    ASSERT_TRUE(dynamic) << target().program << " is no little-endian ELF file";
    EXPECT_EQ(!*dynamic, target().static_program)
        << target().program << (*dynamic ? " asks for a loader" : " asks for none")
        << ", where its driver runs " << (target().static_program ? "a static" : "the dynamic")
        << " program";
}

using FileId = std::pair<dev_t, ino_t>;

// The files paths name on this machine, by device and inode, each with the
// first path that names it.
std::map<FileId, std::string> files_named(const std::vector<std::string>& paths)
{
    std::map<FileId, std::string> files;
    for (const std::string& path : paths) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            files.emplace(FileId{st.st_dev, st.st_ino}, path);
        }
    }
    return files;
}

// The paths of those files of `files` that `others` does not hold.
std::string not_in(const std::map<FileId, std::string>& files,
                   const std::map<FileId, std::string>& others)
{
    std::string paths;
    for (const auto& [file, path] : files) {
        if (others.count(file) == 0) {
            paths += " " + path;
        }
    }
    return paths.empty() ? " none" : paths;
}

// Under an emulator the dynamic program runs as its own system runs it:
// the libraries the emulator maps for it (seen from here, in its
// /proc/PID/maps) are the very files its loader names (what it lists with
// LD_TRACE_LOADED_OBJECTS, set by qemu's QEMU_SET_ENV), the target's
// packages on this machine, not a cross compiler's copies that an
// emulator's library root would put in their place.
TEST(Target, UnderAnEmulatorLoadsTheLibrariesItsLoaderNames)
{
    if (target().native() || target().static_program) {
        GTEST_SKIP() << "not a dynamic program under an emulator";
    }
    std::vector<std::string> env;
    for (char** var = environ; *var != nullptr; ++var) {
        env.emplace_back(*var);
    }
    // For the program alone, not the shell that starts the emulator.
    env.emplace_back("QEMU_SET_ENV=LD_TRACE_LOADED_OBJECTS=1");
    Launch listing;
    listing.env = env;
    Running listed(pipe_sink(), listing);
    std::istringstream lines(listed.read(std::size_t{1} << 16));
    ASSERT_EQ(listed.wait(), exited(0));
    std::vector<std::string> paths;
    for (std::string word; lines >> word;) {
        if (word.front() == '/') {
            paths.push_back(word);
        }
    }
    const auto named = files_named(paths);
    ASSERT_GE(named.size(), 2U) << "the loader named no library:" << not_in(named, {});

    Running run(pipe_sink());
    ASSERT_TRUE(run.still_writing());
    const std::string pid = std::to_string(run.child().pid());
    std::ifstream maps("/proc/" + pid + "/maps");
    paths.clear();
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find(" /");
        if (path != std::string::npos) {
            paths.push_back(line.substr(path + 1));
        }
    }
    // Less the emulator and the program themselves.
    auto mapped = files_named(paths);
    for (const auto& [file, path] : files_named({"/proc/" + pid + "/exe", target().program})) {
        mapped.erase(file);
    }
    const std::string unnamed = not_in(mapped, named);
    const std::string unmapped = not_in(named, mapped);
    EXPECT_TRUE(unnamed == " none" && unmapped == " none")
        << "mapped, not named by the loader:" << unnamed << "; named, not mapped:" << unmapped;
}

// Natively nothing skips for what only an emulator cannot show.
TEST(Target, NativelySkipsNothingForAnEmulator)
{
    if (!target().native()) {
        GTEST_SKIP() << "under an emulator";
    }
    for (const Reason& why : {why_no_strace(), why_no_allocation_count(),
                              why_no_instruction_count(), why_no_write_count(), why_no_stdbuf(),
                              why_no_ignored_signals(), why_no_first_process()}) {
        EXPECT_EQ(why.text.find("qemu"), std::string::npos) << why.text;
    }
}

// CI's value, as CI services set it, makes a skip for what the machine
// lacks a failure; unset, empty, "0" or "false" does not.
TEST(SkipRule, TakesAnyValueThatCISetsAsCI)
{
    const char* was = std::getenv("CI");
    const std::string before = was == nullptr ? "" : was;
    for (const auto& [value, ci] : {std::pair<const char*, bool>{"true", true},
                                    {"1", true},
                                    {"yes", true},
                                    {"", false},
                                    {"0", false},
                                    {"false", false}}) {
        setenv("CI", value, 1);
        EXPECT_EQ(in_ci(), ci) << "CI=" << value;
    }
    unsetenv("CI");
    EXPECT_FALSE(in_ci()) << "CI unset";
    if (was != nullptr) {
        setenv("CI", before.c_str(), 1);
    }
}

// What a forking program leaves has the program's own name: a leftover is
// one whatever it is called.
void start_one_that_leaves_a_namesake()
{
    const Child child(
        shell("dir=$(mktemp -d) && cp /bin/sleep \"$dir/status-feed\" && "
              "{ \"$dir/status-feed\" 100 & } && sleep 0.2 && rm -rf \"$dir\" && "
              "exec sleep 100"));
    std::this_thread::sleep_for(500ms);  // the namesake started
}

// A program that leaves a sleeper, and a shell with two sleepers of its
// own, which come to the suite only once that shell is killed; their
// numbers are listed in `pids`, one a line.
void start_one_that_leaves_a_tree(const std::string& pids)
{
    const Child child(shell("f='" + pids +
                            "'; sleep 100 & echo $! >>\"$f\"; "
                            "sh -c 'echo $$; sleep 100 & echo $!; sleep 100 & echo $!; wait' "
                            ">>\"$f\" & exec sleep 100"));
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(pids);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                          '\n') == 4;
    })) << "the program did not start its four";
}

TEST(Leftovers, FailTheCaseAndAreEnded)
{
    EXPECT_NONFATAL_FAILURE(start_one_that_leaves_a_sleeper(), "running after it: ");
    EXPECT_NONFATAL_FAILURE(start_one_that_leaves_a_namesake(), "(status-feed");
}

// Every one of them, however deep: none is left to be blamed on a later
// case, or to outlive the suite.
TEST(Leftovers, AreEveryDescendantNamedAndEnded)
{
    const NamedFile pids;
    EXPECT_NONFATAL_FAILURE(start_one_that_leaves_a_tree(pids.path), "it left 4 process(es)");
    std::ifstream in(pids.path);
    int listed = 0;
    for (pid_t pid = 0; in >> pid; ++listed) {
        const bool runs = kill(pid, 0) == 0 || errno != ESRCH;
        EXPECT_FALSE(runs) << pid << " still runs";
        if (runs) {
            kill(pid, SIGKILL);  // a harness gone wrong leaves the machine as it was
        }
    }
    EXPECT_EQ(listed, 4);
}

}  // namespace
}  // namespace test
