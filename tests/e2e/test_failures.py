"""Starts that cannot succeed end with status 101 and one clear report, never with a hang: no
display at all, a display that is not there, and a fatal error raised inside a toolkit callback
(the window's setup on the loop's first turn, which fails without a home folder)."""

import os

import harness

REPORT_HEADER = "thread 'main' ("
# Each case ends before any window; the limit is for a busy machine.
END_LIMIT = 120


def environment(**changes):
    result = dict(os.environ)
    for name, value in changes.items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    return result


CASES = [
    ("no display at all", environment(DISPLAY=None, WAYLAND_DISPLAY=None),
     'error while running VESTRAL: Runtime(GtkInit("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY '
     'is set"))'),
    ("a display that is not there", environment(DISPLAY=":987", WAYLAND_DISPLAY=None),
     'error while running VESTRAL: Runtime(GtkInit("cannot open the display DISPLAY=:987"))'),
    ("a fatal error in the first turn's callback", environment(HOME=None, XDG_DATA_HOME=None),
     "Failed to setup app: the home folder is unknown"),
]


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    for name, env, message in CASES:
        program = harness.Program(options.program, env)
        try:
            checks.exit_status(program, 101, name, END_LIMIT)
            lines = program.stderr().split("\n")
            checks.expect(lines[0] == "" and lines[1].startswith(REPORT_HEADER) and lines[2] == message,
                          f"{name}: the report of thread 'main' with its message: {lines}")
            checks.equal(sum(line.startswith(REPORT_HEADER) for line in lines), 1, name + ": reports written")
        finally:
            program.stop()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
