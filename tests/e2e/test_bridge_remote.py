"""A page of a remote origin (the loopback server) calling commands through the page bridge, over
the bridge scheme and then over the message channel; requests the bridge would never send (a
wrong key, bodies holding a Blob) must not get an answer or crash the program; a wrong key ends
as a failed load."""

import os

import harness

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "bridge_remote.html")
REFUSED = "Command {} not allowed by ACL"
COMMON = ("api", "version", "bare", "no-group", "data-fetch", "done")
FOREIGN = ("key", "wrong-key", "blob", "form-data-blob", "worker-blob", "form-submit", "blob-argument",
           "after-blobs")


def refusal(command):
    return {"ok": False, "value": REFUSED.format(command)}


def check_common(checks, reports, road):
    def got(name):
        return reports.get(road + ":" + name)

    checks.equal(got("api"), "function", road + ": window.__VESTRAL__.invoke")
    checks.equal(got("version"), refusal("plugin:app|version"), road + ": plugin:app|version")
    checks.equal(got("bare"), refusal("greet"), road + ": a bare command")
    checks.equal(got("no-group"), refusal("plugin:no-such-group|run"), road + ": a group that does not exist")
    checks.equal(got("data-fetch"), {"ok": False, "value": "data not found"}, road + ": the channel data fetch")


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    with open(PAGE, "rb") as page:
        html = page.read()
    server = harness.LoopbackServer({"/": ("text/html", html), "/channel": ("text/html", html)})
    program = harness.Program(options.program)
    try:
        names = ["scheme:" + name for name in COMMON + FOREIGN] + ["channel:" + name for name in COMMON]
        reports = server.wait_for_reports(names, 240, program)
        checks.expect(program.running(), f"the program is still running (status {program.process.poll()})")
        missing = [name for name in names if name not in reports]
        checks.expect(not missing, f"reports that never came: {missing}; got {server.reports}")
        checks.expect(not any(name.endswith("exception") for name in server.reports),
                      f"the page failed: {server.reports}")

        check_common(checks, reports, "scheme")
        check_common(checks, reports, "channel")

        key = reports.get("scheme:key")
        checks.expect(isinstance(key, str) and len(key) == 20, f"the bridge sends a 20-character key: {key!r}")
        wrong = reports.get("scheme:wrong-key") or {}
        checks.expect(wrong.get("ok") is False and str(wrong.get("value")).startswith("TypeError"),
                      f"a wrong key gets no reply, only a failed load: {wrong}")
        # Bodies are read only for requests that reach a handler: these are refused unread.
        unreadable = {"ok": True, "value": '200 "Command plugin:app|version not allowed by ACL"'}
        checks.equal(reports.get("scheme:blob"), unreadable, "a Blob body")
        checks.equal(reports.get("scheme:form-data-blob"), unreadable, "a FormData body holding a Blob")
        checks.equal(reports.get("scheme:worker-blob"), unreadable, "a Blob body sent by a worker")
        checks.equal(reports.get("scheme:form-submit"), {"ok": True, "value": "loaded"},
                     "a form submission whose file is a Blob")
        checks.equal(reports.get("scheme:blob-argument"), refusal("plugin:app|version"),
                     "a Blob argument read by the bridge")
        checks.equal(reports.get("scheme:after-blobs"), refusal("plugin:app|version"),
                     "the bridge still answers after the Blob bodies")

        window = harness.find_window(program.pid, "VESTRAL")
        if checks.expect(window is not None, "the window is still there"):
            harness.close_window(options.close_window, window)
        checks.exit_status(program, 0, "after the window was closed")

        lines = program.stderr().splitlines()
        # The line may show the start of the key it received.
        checks.expect(len(lines) == 1 and "WRONGKEYwrong" in lines[0],
                      f"one line on standard error, for the wrong key: {lines}")
        if isinstance(key, str) and key:
            checks.expect(all(key not in line for line in lines), "standard error never shows this run's key")
    finally:
        program.stop()
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
