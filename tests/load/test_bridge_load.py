"""10,000 commands over each road of the page bridge from a loopback page, one after the other:
first the bridge scheme, then the message channel (the second page's content-security policy
blocks fetches to the bridge scheme, so the bridge moves to the channel). Every command must get
its reply and the program must stay up. The memory of the process tree (the program, its web and
network processes; Pss and private pages) is read before, after every fifth of the commands and
at the end, and printed: its flatness is a figure to read, not a check. VESTRAL_LOAD_COUNT sets
another number of commands per road.

Then 30,000 requests with a wrong key and a 10 KB body (VESTRAL_LOAD_WRONG_KEYS sets another
number): each must end as a failed load, and the program's own memory must stay flat, since it
keeps nothing of them; standard error holds five lines for them and then only counts."""

import argparse
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

import process_tree  # noqa: E402

COUNT = int(os.environ.get("VESTRAL_LOAD_COUNT", "10000"))
WRONG_KEYS = int(os.environ.get("VESTRAL_LOAD_WRONG_KEYS", "30000"))
WRONG_KEY_BATCH = 100
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "bridge_load.html")
WRONG_KEY_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "wrong_key_load.html")
# Held, 30,000 such requests kept over 300 MiB in the program itself; ended, its growth is the
# allocator's noise.
WRONG_KEY_GROWTH_LIMIT_KIB = 48 * 1024
REFUSED = "Command plugin:app|version not allowed by ACL"
NOT_THERE = "data not found"


def run():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    checks = harness.Checks()
    with open(PAGE, "rb") as f:
        template = f.read().replace(b"@COUNT@", str(COUNT).encode())
    with open(WRONG_KEY_PAGE, "rb") as f:
        wrong_key_page = f.read().replace(b"@COUNT@", str(WRONG_KEYS).encode()).replace(
            b"@BATCH@", str(WRONG_KEY_BATCH).encode())

    program = None
    marks = {"fetch": [], "channel": [], "wrong-key": []}
    own = []   # (n, the program's own (Pss, private)) at each wrong-key mark

    def page(road, following, headers):
        body = template.replace(b"@ROAD@", road.encode()).replace(b"@NEXT@", following.encode())
        return lambda request: ("text/html", body, headers)

    def mark(request):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(request.path).query)
        marks[query["road"][0]].append((int(query["n"][0]), process_tree.tree_memory(program.pid)))
        if query["road"][0] == "wrong-key":
            own.append((int(query["n"][0]), process_tree.rollup(program.pid)))
        return ("text/plain", b"")

    server = harness.LoopbackServer({
        "/": page("fetch", "/channel", []),
        "/channel": page("channel", "/wrong-key", [("Content-Security-Policy", "connect-src 'self'")]),
        "/wrong-key": ("text/html", wrong_key_page),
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
        reports = server.wait_for_reports(["wrong-key: milliseconds", "wrong-key: outcomes"], 400, program)
        checks.equal(reports.get("wrong-key: outcomes"), {"TypeError": WRONG_KEYS},
                     "wrong-key requests: each ended as a failed load")
        elapsed = reports.get("wrong-key: milliseconds")
        if elapsed:
            print(f"wrong-key requests: {WRONG_KEYS} in {elapsed / 1000:.1f} s", flush=True)
        if len(own) >= 2:
            (first, (_, private0)), (last, (_, private1)) = own[0], own[-1]
            print(f"the program's own private memory over wrong-key requests {first}..{last}: "
                  f"{private0 / 1024:.1f} -> {private1 / 1024:.1f} MiB", flush=True)
            checks.expect(private1 - private0 < WRONG_KEY_GROWTH_LIMIT_KIB,
                          f"the program keeps nothing of wrong-key requests: its private memory grew by "
                          f"{(private1 - private0) / 1024:.1f} MiB")
        else:
            checks.expect(False, f"memory marks of the wrong-key requests: {own}")
        time.sleep(2)
        checks.expect(program.running(), "the program is still running after both roads")
        after = process_tree.tree_memory(program.pid) if program.running() else None
        for road in ("fetch", "channel", "wrong-key"):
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
        lines = stderr.splitlines()
        full = [line for line in lines if line.startswith("bridge request dropped: ")]
        counted = [line.split(": ")[1].split()[0] for line in lines
                   if line.startswith("bridge requests dropped for a wrong invoke key: ")]
        total = WRONG_KEYS + 100
        powers = [str(10 ** k) for k in range(1, len(str(total))) if 10 ** k > 5]
        checks.expect(len(full) == 5 and counted == powers,
                      f"standard error: five lines for the wrong keys, then counts at {powers}: "
                      f"{len(full)} lines, counts {counted}")
        if stderr:
            print("standard error (last 2000 characters):\n" + stderr[-2000:], flush=True)
    finally:
        if program is not None:
            program.stop()
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
