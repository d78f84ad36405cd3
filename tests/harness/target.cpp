// Compiled into each driver with the definitions that name its program.
#include "target.hpp"

#include "platform.hpp"

namespace test {

// Fills in the description on the first call and returns the same object from then on; the
// language runs that initialisation once even if threads call together. describe_platform comes
// last, so it is handed a Target whose paths and flags are already set.
const Target& target()
{
    static const Target t = [] {
        Target made;
        made.program = STATUS_FEED_PROGRAM;
        made.emulator = STATUS_FEED_EMULATOR;
        made.console_probe = STATUS_FEED_CONSOLE_PROBE;
        made.write_answers = STATUS_FEED_WRITE_ANSWERS;
        made.wine_prefix = STATUS_FEED_WINE_PREFIX;
        made.locales = STATUS_FEED_LOCALES;
        made.valgrind = STATUS_FEED_VALGRIND;
        made.strace = STATUS_FEED_STRACE;
        made.plain_loop = STATUS_FEED_PLAIN_LOOP;
        made.costlier_loop = STATUS_FEED_COSTLIER_LOOP;
        made.sanitized = STATUS_FEED_SANITIZED != 0;
        made.static_program = STATUS_FEED_PROGRAM_IS_STATIC != 0;
        describe_platform(made);
        return made;
    }();
    return t;
}

}  // namespace test
