// The stack protector's guard value and failure handler for the Windows
// build. The compiler's own (libssp) seeds the guard through ADVAPI32; this
// one takes it from the C runtime's rand_s, so the program still needs no DLL
// beyond KERNEL32 and msvcrt.
#ifdef _WIN32

#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier): asks the C runtime for rand_s
#include <io.h>

#include <cstdint>
#include <cstdlib>

// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" {

// Checked by every protected function on its way out; a fixed value until
// start-up replaces it.
std::uintptr_t __stack_chk_guard = 0x2f8d5a3cU;

// Stack contents are not to be trusted here: say so and end at once.
[[noreturn]] void __stack_chk_fail()
{
    static const char message[] = "*** stack smashing detected ***: terminated\n";
    _write(2, message, sizeof message - 1);
    std::abort();
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

namespace {

// Runs before the C++ run-time's start-up, while no protected function is
// on the stack; it is not protected itself, as it changes the guard under
// its own frame.
__attribute__((constructor(101), no_stack_protector)) void seed_stack_guard()
{
    unsigned int value = 0;
    if (rand_s(&value) == 0 && value != 0) {
        __stack_chk_guard = value;
    }
}

}  // namespace

#endif
