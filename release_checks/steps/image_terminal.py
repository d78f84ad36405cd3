#!/usr/bin/python3
"""Runs a command on a terminal of its own, as a person types it, and types
Ctrl-C once its output has begun with WANT; exits with the status a shell
shows for how the command ended (its own, or 128 and its signal's
number), or with 255 saying on standard error what it saw instead.

Usage: release_checks/steps/image_terminal.py WANT COMMAND...
"""

import os
import select
import signal
import sys
import time

LIMIT = 30  # seconds, for the output to begin and again for the ending


def read_until(fd, want, limit):
    seen = b""
    end = time.monotonic() + limit
    while want not in seen and len(seen) < 1 << 20:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return seen
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return seen
        if not chunk:
            return seen
        seen += chunk
    return seen


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 255
    want = sys.argv[1].encode()
    pid, fd = os.forkpty()
    if pid == 0:
        os.execvp(sys.argv[2], sys.argv[2:])
    try:
        seen = read_until(fd, want, LIMIT)
        if want not in seen:
            print(f"its output did not begin with {want!r}: {seen[:200]!r}", file=sys.stderr)
            return 255
        os.write(fd, b"\x03")
        end = time.monotonic() + LIMIT
        while time.monotonic() < end:
            read_until(fd, b"\0never", 0.1)  # drains what it still writes
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) \
                    else 128 + os.WTERMSIG(status)
        print(f"it did not end within {LIMIT} s of Ctrl-C", file=sys.stderr)
        return 255
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(fd)


if __name__ == "__main__":
    sys.exit(main())
