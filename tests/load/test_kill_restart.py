"""VESTRAL killed with SIGKILL while its page is open, then started again with the same HOME.

The page writes a cookie and a localStorage value in each run. The engine keeps cookies in an
SQLite file as they are set, and commits localStorage to an SQLite file (write-ahead log) a
short while after a write, so the test waits until both values are in the data folder's files
before it kills. Run 1 is killed that way (the program's own process only, as a crash would end
it); run 2 finds run 1's data, writes its own and is killed at once with every process it started,
before the engine can have stored anything; run 3 must still start, load its page, find run 1's
data (or run 2's, where the engine did store it in time) and store new data that run 4 finds."""

import argparse
import glob
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

import process_tree  # noqa: E402

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "kill_restart.html")
DATA = os.path.join(os.environ["HOME"], ".local", "share", "com.halvercove.vestral")
# How long the engine may take to put a value into its files on a busy machine.
STORE_LIMIT = 90


def stored(text, folder_pattern):
    """True once the value's bytes are in a file of the data folder (localStorage keeps UTF-16)."""
    needles = (text.encode("utf-8"), text.encode("utf-16-le"))
    for path in glob.glob(os.path.join(DATA, folder_pattern), recursive=True):
        if not os.path.isfile(path):
            continue
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if any(needle in data for needle in needles):
            return True
    return False


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def kill(program, whole_tree):
    """SIGKILL to the program (and, when asked, every process it started at the same moment); then
    waits until all of them are gone, so the next run does not meet the old engine."""
    tree = process_tree.descendants(program.pid)
    for pid in (tree if whole_tree else tree[:1]):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    program.process.wait(harness.EXIT_LIMIT)
    gone = wait_until(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in tree[1:]), harness.EXIT_LIMIT)
    if not gone:
        for pid in tree[1:]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    return gone


def run():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    checks = harness.Checks()
    with open(PAGE, "rb") as f:
        template = f.read()
    sent_cookies = {}

    def start_page(request):
        sent_cookies[server.run] = request.headers.get("Cookie")
        return ("text/html", template.replace(b"@RUN@", str(server.run).encode()))

    server = harness.LoopbackServer({"/": start_page})

    def start(number):
        server.run = number
        program = harness.Program(options.program)
        names = [f"run {number}: found", f"run {number}: written"]
        reports = server.wait_for_reports(names, 180, program)
        checks.expect(all(name in reports for name in names),
                      f"run {number}: the page loaded and reported: {server.reports}")
        written = reports.get(f"run {number}: written") or {}
        checks.equal(written.get("storage"), f"run-{number}", f"run {number}: localStorage works")
        checks.expect(f"page_cookie=run-{number}" in (written.get("cookie") or ""), f"run {number}: cookies work")
        return program, reports.get(f"run {number}: found") or {}

    programs = []
    try:
        # Run 1: killed once the engine has stored both values.
        program, found = start(1)
        programs.append(program)
        checks.equal(found, {"cookie": "", "storage": None}, "run 1: a fresh data folder")
        began = time.monotonic()
        checks.expect(wait_until(lambda: stored("page_cookie", "cookies.sqlite*"), STORE_LIMIT),
                      "run 1: the cookie reached cookies.sqlite")
        checks.expect(wait_until(lambda: stored("run-1", "localstorage/**"), STORE_LIMIT),
                      "run 1: the localStorage value reached the data folder")
        print(f"run 1: both values were in the data folder {time.monotonic() - began:.2f} s after the page wrote them",
              flush=True)
        checks.expect(kill(program, whole_tree=False), "run 1: the web and network processes ended after the kill")

        # Run 2: finds run 1's data; killed with its whole tree right after it wrote.
        program, found = start(2)
        programs.append(program)
        checks.equal(found, {"cookie": "page_cookie=run-1", "storage": "run-1"}, "run 2: run 1's stored data")
        checks.equal(sent_cookies.get(2), "page_cookie=run-1", "run 2: the page request carried run 1's cookie")
        checks.expect(kill(program, whole_tree=True), "run 2: every process ended")

        # Run 3: starts on the same folder; what run 2 wrote may or may not have been stored.
        program, found = start(3)
        programs.append(program)
        checks.expect(found.get("storage") in ("run-1", "run-2"), f"run 3: run 1's or run 2's value: {found}")
        checks.expect(found.get("cookie") in ("page_cookie=run-1", "page_cookie=run-2"),
                      f"run 3: run 1's or run 2's cookie: {found}")
        print(f"run 3 found {found} (run 2 was killed right after writing)", flush=True)
        checks.expect(wait_until(lambda: stored("run-3", "localstorage/**"), STORE_LIMIT),
                      "run 3: the new localStorage value reached the data folder")
        checks.expect(kill(program, whole_tree=False), "run 3: the web and network processes ended after the kill")

        # Run 4: the folder still takes and keeps data after two kills.
        program, found = start(4)
        programs.append(program)
        checks.equal(found, {"cookie": "page_cookie=run-3", "storage": "run-3"}, "run 4: run 3's stored data")

        for number, program in enumerate(programs, 1):
            text = program.stderr()
            for word in ("malformed", "corrupt", "database disk image"):
                checks.expect(word not in text.lower(), f"run {number}: no storage error on standard error")
            if text:
                print(f"run {number} standard error (last 1000 characters):\n{text[-1000:]}", flush=True)
    finally:
        for program in programs:
            if program.running():
                kill(program, whole_tree=True)
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
