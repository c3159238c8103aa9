#!/usr/bin/env python3
"""Starts a program with or without a terminal, for the tests of the
supervisor's background detection.

Usage: terminal_runner.py detached|terminal|behind|typed program [args...]
  detached  a session of its own (no controlling terminal), standard input
            from /dev/null, output as given;
  terminal  a session whose controlling terminal is a new pseudo-terminal
            that is its standard input, output and error; what it prints is
            copied to standard output;
  behind    the same terminal, but the program runs in a process group of
            its own that is not the terminal's foreground group (as a shell
            runs a command started with "&");
  typed     as terminal, with the text of ZYN_TERMINAL_TYPED typed on the
            terminal at the start (the terminal keeps it until it is read).
The program runs through $ZYN_TEST_EMULATOR when that is set. Exits with
the program's exit code (128 + the signal when a signal ended it).
"""
import errno
import glob
import os
import shutil
import sys


def status_code(status):
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def remove_work_directories(pid):
    """A program ended through its crash path keeps its work directory under
    /tmp for a post-mortem; the test's child is the test's own, so it goes."""
    for path in glob.glob("/tmp/ZYN_work" + "[0-9A-F]" * 4 + "%08X_*" % pid):
        shutil.rmtree(path, ignore_errors=True)


def finish(pid):
    code = status_code(os.waitpid(pid, 0)[1])
    remove_work_directories(pid)
    return code


def main():
    mode, argv = sys.argv[1], sys.argv[2:]
    argv = os.environ.get("ZYN_TEST_EMULATOR", "").split() + argv
    if mode == "detached":
        pid = os.fork()
        if pid == 0:
            os.setsid()
            null = os.open("/dev/null", os.O_RDONLY)
            os.dup2(null, 0)
            os.execvp(argv[0], argv)
        return finish(pid)
    pid, master = os.forkpty()
    if pid == 0:
        if mode == "behind":
            # The session leader keeps the foreground; its child leaves it.
            child = os.fork()
            if child == 0:
                os.setpgid(0, 0)
                os.execvp(argv[0], argv)
            os._exit(status_code(os.waitpid(child, 0)[1]))
        os.execvp(argv[0], argv)
    if mode == "typed":
        os.write(master, os.environ.get("ZYN_TERMINAL_TYPED", "").encode())
    out = sys.stdout.buffer
    while True:
        try:
            data = os.read(master, 4096)
        except OSError as e:
            if e.errno == errno.EIO:  # every copy of the terminal's other end is closed
                break
            raise
        if not data:
            break
        out.write(data)
        out.flush()
    return finish(pid)


if __name__ == "__main__":
    sys.exit(main())
