"""10,000 commands over each road of the page bridge from a loopback page, one after the other:
first the bridge scheme, then the message channel (the second page's content-security policy
blocks fetches to the bridge scheme, so the bridge moves to the channel). Every command must get
its reply and the program must stay up. The memory of the process tree (the program, its web and
network processes; Pss and private pages) is read before, after every fifth of the commands and
at the end, and printed: its flatness is a figure to read, not a check. VESTRAL_LOAD_COUNT sets
another number of commands per road."""

import argparse
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

import process_tree  # noqa: E402

COUNT = int(os.environ.get("VESTRAL_LOAD_COUNT", "10000"))
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "bridge_load.html")
REFUSED = "Command plugin:app|version not allowed by ACL"
NOT_THERE = "data not found"


def run():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    checks = harness.Checks()
    with open(PAGE, "rb") as f:
        template = f.read().replace(b"@COUNT@", str(COUNT).encode())

    program = None
    marks = {"fetch": [], "channel": []}

    def page(road, following, headers):
        body = template.replace(b"@ROAD@", road.encode()).replace(b"@NEXT@", following.encode())
        return lambda request: ("text/html", body, headers)

    def mark(request):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(request.path).query)
        marks[query["road"][0]].append((int(query["n"][0]), process_tree.tree_memory(program.pid)))
        return ("text/plain", b"")

    server = harness.LoopbackServer({
        "/": page("fetch", "/channel", []),
        "/channel": page("channel", "", [("Content-Security-Policy", "connect-src 'self'")]),
        "/mark": mark,
    })
    try:
        program = harness.Program(options.program)
        for road in ("fetch", "channel"):
            names = [f"{road}: {name}" for name in ("blocked", "milliseconds", "outcomes")]
            reports = server.wait_for_reports(names, 240, program)
            checks.equal(reports.get(f"{road}: outcomes"), {REFUSED: COUNT // 2, NOT_THERE: COUNT // 2},
                         f"{road} road: the replies by value")
            checks.equal(reports.get(f"{road}: blocked"), 0 if road == "fetch" else 1,
                         f"{road} road: fetches of the bridge scheme the page's policy blocked")
            elapsed = reports.get(f"{road}: milliseconds")
            if elapsed:
                print(f"{road} road: {COUNT} commands in {elapsed / 1000:.1f} s "
                      f"({elapsed * 1000 / COUNT:.0f} us each, round trip from the page)", flush=True)
        time.sleep(2)
        checks.expect(program.running(), "the program is still running after both roads")
        after = process_tree.tree_memory(program.pid) if program.running() else None
        for road in ("fetch", "channel"):
            print(f"{road} road, memory of the tree after n commands:", flush=True)
            for done, figures in marks[road]:
                print(f"  {done:>6}: {process_tree.describe(figures)}", flush=True)
            if len(marks[road]) >= 2:
                (pss0, private0), (pss1, private1) = marks[road][0][1]["total"], marks[road][-1][1]["total"]
                print(f"{road} road, before/after: Pss {pss0 / 1024:.1f} / {pss1 / 1024:.1f} MiB "
                      f"({(pss1 - pss0) / 1024:+.1f}), private {private0 / 1024:.1f} / {private1 / 1024:.1f} MiB "
                      f"({(private1 - private0) / 1024:+.1f})", flush=True)
        if after:
            print(f"2 s after the last command: {process_tree.describe(after)}", flush=True)
        window = harness.find_window(program.pid, "VESTRAL")
        checks.expect(window is not None, "the window is still there")
        stderr = program.stderr()
        checks.expect("bridge request dropped" not in stderr, "no request was dropped for its key")
        if stderr:
            print("standard error (last 2000 characters):\n" + stderr[-2000:], flush=True)
    finally:
        if program is not None:
            program.stop()
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
