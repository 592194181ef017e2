"""The real program: its main window as the X server sees it, and a clean end when the window is
closed. Its https start page cannot load in the test's network namespace, which changes nothing
about the window."""

import harness


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    program = harness.Program(options.program)
    try:
        window = harness.find_window(program.pid, "VESTRAL")
        if not checks.expect(window is not None, "a visible window titled VESTRAL appears"):
            return checks.finish()

        x, y, width, height = harness.window_geometry(window)
        checks.equal((width, height), (1180, 820), "inner size")
        screen_width, screen_height = harness.screen_size()
        checks.expect(abs(x - (screen_width - 1180) // 2) <= 1 and abs(y - (screen_height - 820) // 2) <= 1,
                      f"centred on the {screen_width}x{screen_height} screen: window at {x},{y}")

        hints = harness.window_property(window, "WM_NORMAL_HINTS")
        checks.expect("minimum size: 390 by 640" in hints, "WM_NORMAL_HINTS minimum size 390x640:\n" + hints)
        checks.expect("maximum size" not in hints, "no maximum size hint:\n" + hints)

        icon = harness.window_property(window, "_NET_WM_ICON")
        checks.expect("Icon (32 x 32)" in icon, "_NET_WM_ICON holds a 32x32 icon: " + icon[:200])

        harness.close_window(options.close_window, window)
        checks.exit_status(program, 0, "after the window was closed")
        checks.equal(program.stderr(), "", "standard error")
    finally:
        program.stop()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
