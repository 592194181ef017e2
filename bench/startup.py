#!/usr/bin/python3
"""Start-up time and memory of VESTRAL beside a bare GTK 3 + WebKitGTK window on the same page.

Each run starts one program with a fresh HOME under its own Xvfb, inside a network namespace that
has only loopback, on a page served from 127.0.0.1. It records the time from exec to the page's
`load` event reaching the server (the page posts on load), to the window being mapped and to the
page being requested; the processor time the tree used up to the load (a figure that other work
on the machine moves far less than the wall-clock times); and the Pss of the whole process tree
(web and network processes included) 2 s after load. Runs alternate between the programs, with
the engine's accelerated compositing on and off (WEBKIT_DISABLE_COMPOSITING_MODE=1); the figures
are min/median/max over the runs, with the ratio of the medians.

By default it builds what it measures in build-startup/ beside the source tree: VESTRAL with its
start address on this script's server (a setting of that build only), the bare program and the
map watcher. Run as root (the namespace needs it):
    bench/startup.py [--runs 10] [--real-vestral build/src/vestral]
"""

import argparse
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "load"))
import process_tree  # noqa: E402

# Fixed: the script runs in a network namespace of its own.
PORT = 8780
PAGE = "/page.html"
TARGET_RATIO = 1.05
# Bounded waits, generous for a busy machine: the map watcher's limit for a window, and the limit
# for the page to be asked for and for its load event.
MAP_LIMIT = 120
PAGE_LIMIT = 120

PAGE_HTML = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>start-up page</title>
<style>
  body { font-family: sans-serif; margin: 0; background: #f4f1ea; color: #222; }
  header { background: #2d4a6b; color: white; padding: 24px 40px; }
  main { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; padding: 24px 40px; }
  section { background: white; border-radius: 8px; padding: 16px; box-shadow: 0 2px 6px rgba(0,0,0,.15); }
  .bar { height: 8px; background: linear-gradient(90deg, #2d4a6b, #c9803a); border-radius: 4px; }
</style>
</head>
<body>
<header><h1>A page to start on</h1><p>Text, a grid, shadows and a gradient.</p></header>
<main id="cards"></main>
<script>
  const cards = document.getElementById("cards");
  for (let i = 1; i <= 12; i++) {
    const s = document.createElement("section");
    s.innerHTML = "<h2>Card " + i + "</h2><div class=bar></div><p>" + "Some words to lay out. ".repeat(12) + "</p>";
    cards.appendChild(s);
  }
  window.addEventListener("load", () => {
    const body = JSON.stringify({ timeOrigin: performance.timeOrigin, now: performance.now() });
    fetch("/loaded", { method: "POST", body: body, keepalive: true });
  });
</script>
</body>
</html>
"""


# --- the loopback server --------------------------------------------------------------------------

class Server:
    """Serves the page and hands over, per run, when it was asked for and when its load event came."""

    def __init__(self, port):
        self.events = queue.Queue()
        events = self.events

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != PAGE:
                    self.send_error(404)
                    return
                events.put(("page", time.monotonic(), None))
                body = PAGE_HTML.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                arrived = time.monotonic()
                data = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                if self.path == "/loaded":
                    events.put(("load", arrived, json.loads(data or b"{}")))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def wait_for(self, kind, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if event[0] == kind:
                return event


# --- the process tree ---------------------------------------------------------------------------

def tree_cpu_ms(root):
    """Processor time (user and system) each process of the tree has used so far, by process name:
    unlike the wall-clock times, it hardly moves when other work shares the machine."""
    by_name = {}
    for pid in process_tree.descendants(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            continue
        name = process_tree.name_of(pid)
        by_name[name] = by_name.get(name, 0) + ticks * 1000 / os.sysconf("SC_CLK_TCK")
    return by_name


def end_tree(process):
    """Ends the program and everything it started (all of them this script's own descendants)."""
    tree = process_tree.descendants(process.pid)
    for pid in reversed(tree):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait(60)
    # The web and network processes are reaped by init once their parent is gone; wait for them
    # (a zombie has no Pss left), so that the next run does not share the machine with them.
    deadline = time.monotonic() + 60
    while any(os.path.exists(f"/proc/{pid}") and process_tree.rollup(pid)[0] for pid in tree[1:]):
        if time.monotonic() >= deadline:
            raise RuntimeError(f"processes of the ended run still there after 60 s: {tree[1:]}")
        time.sleep(0.05)


# --- one run --------------------------------------------------------------------------------------

def run_environment(home, compositing):
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                 "WAYLAND_DISPLAY", "WEBKIT_DISABLE_COMPOSITING_MODE"):
        env.pop(name, None)
    env["HOME"] = home
    if not compositing:
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    return env


def start_watcher(wait_mapped, title, env):
    """The map watcher, once it listens; a few tries, as its connection to the display can fail
    while the machine is busy."""
    for _ in range(3):
        watcher = subprocess.Popen([wait_mapped, title, str(MAP_LIMIT)], stdout=subprocess.PIPE, text=True, env=env)
        if watcher.stdout.readline().strip() == "ready":
            return watcher
        watcher.kill()
        watcher.wait()
        time.sleep(0.5)
    raise RuntimeError("the map watcher did not start")


def measure(program, server, wait_mapped, compositing, settle, log):
    """Runs one program once; returns its figures, or raises when the page never loaded."""
    home = tempfile.mkdtemp(prefix="vestral-startup-home.")
    env = run_environment(home, compositing)
    watcher = start_watcher(wait_mapped, program["title"], env)
    try:
        server.drain()
        started = time.monotonic()
        started_wall = time.time()
        process = subprocess.Popen(program["command"], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            page = server.wait_for("page", PAGE_LIMIT)
            if page is None:
                raise RuntimeError(f"{program['name']}: the page was not asked for within {PAGE_LIMIT} s")
            load = server.wait_for("load", PAGE_LIMIT)
            if load is None:
                raise RuntimeError(f"{program['name']}: the page's load event did not come within {PAGE_LIMIT} s")
            cpu_by_process = tree_cpu_ms(process.pid)
            mapped_line = watcher.stdout.readline().strip()
            mapped = float(mapped_line) if mapped_line else None
            time.sleep(settle)
            if process.poll() is not None:
                raise RuntimeError(f"{program['name']} ended by itself (status {process.returncode})")
            tree = process_tree.descendants(process.pid)
            memory = process_tree.memory_of(tree)
            by_name = {name: pss for name, (pss, _) in memory.items() if name != "total"}
            return {
                "load_ms": (load[1] - started) * 1000,
                "page_ms": (page[1] - started) * 1000,
                "mapped_ms": (mapped - started) * 1000 if mapped is not None else None,
                # Where the engine's navigation began, by the page's own clock.
                "navigation_ms": load[2].get("timeOrigin", 0) - started_wall * 1000,
                "cpu_ms": sum(cpu_by_process.values()),
                "cpu_by_process": cpu_by_process,
                "pss_kib": memory["total"][0],
                "pss_by_process": by_name,
                "processes": len(tree),
            }
        finally:
            end_tree(process)
    finally:
        watcher.kill()
        watcher.wait()
        shutil.rmtree(home, ignore_errors=True)


def measure_mapping(command, title, wait_mapped, compositing, log):
    """exec to the window being mapped, for a program whose page need not load."""
    home = tempfile.mkdtemp(prefix="vestral-startup-home.")
    env = run_environment(home, compositing)
    watcher = start_watcher(wait_mapped, title, env)
    try:
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            line = watcher.stdout.readline().strip()
            if not line:
                raise RuntimeError(f"{command[0]}: no window titled {title!r} was mapped within {MAP_LIMIT} s")
            return (float(line) - started) * 1000
        finally:
            end_tree(process)
    finally:
        watcher.kill()
        watcher.wait()
        shutil.rmtree(home, ignore_errors=True)


# --- set-up ---------------------------------------------------------------------------------------

def enter_isolation():
    """Re-runs this script in a network namespace of its own, with only loopback up."""
    if os.environ.get("VESTRAL_STARTUP_ISOLATED") != "1":
        env = dict(os.environ, VESTRAL_STARTUP_ISOLATED="1")
        os.execvpe("unshare", ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def start_xvfb():
    """An Xvfb of this run's own, started by tools/xvfb.sh (a free display number, taken with its
    lock); its pid, once it takes connections."""
    started = subprocess.run(["bash", "-c", 'source "$0" && start_xvfb && echo "$DISPLAY $xvfb_pid"',
                              os.path.join(ROOT, "tools", "xvfb.sh")],
                             stdout=subprocess.PIPE, text=True, check=False)
    words = started.stdout.split()
    if started.returncode != 0 or len(words) != 2:
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = words[0]
    return int(words[1])


def stop_xvfb(pid):
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 30
    while os.path.exists(f"/proc/{pid}") and process_tree.rollup(pid)[0] and time.monotonic() < deadline:
        time.sleep(0.05)


def build(build_dir, start_address):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVESTRAL_BENCH=ON",
                    "-DVESTRAL_TESTS=OFF", f"-DVESTRAL_START_ADDRESS={start_address}"],
                   check=True, stdout=subprocess.DEVNULL)
    # The runtime's allocation object is named first: a lone `vestral` target does not order it.
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2), "--target",
                    "vestral_runtime_allocation", "vestral", "bare_webview", "wait_mapped"],
                   check=True, stdout=subprocess.DEVNULL)
    return (os.path.join(build_dir, "src", "vestral"), os.path.join(build_dir, "bench", "bare_webview"),
            os.path.join(build_dir, "bench", "wait_mapped"))


# --- report ---------------------------------------------------------------------------------------

def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return min(values), statistics.median(values), max(values)


def row(label, ours, bare, unit_scale=1.0, unit_format="{:.0f}"):
    a, b = spread(ours), spread(bare)

    def text(s):
        return "-" if s is None else "/".join(unit_format.format(v * unit_scale) for v in s)

    ratio = a[1] / b[1] if a and b and b[1] else None
    flag = "" if ratio is None or ratio <= TARGET_RATIO else "  over target"
    ratio_text = "-" if ratio is None else f"{ratio:.3f}"
    return f"  {label:<28} {text(a):>22} {text(b):>22} {ratio_text:>8}{flag}", ratio


def report(results, runs):
    ratios = {}
    for compositing in (True, False):
        ours = results[(compositing, "VESTRAL")]
        bare = results[(compositing, "bare")]
        title = "accelerated compositing on (the default)" if compositing else "WEBKIT_DISABLE_COMPOSITING_MODE=1"
        print(f"\n{title}: {runs} runs each, min/median/max; ratio = VESTRAL median / bare median")
        print(f"  {'':<28} {'VESTRAL':>22} {'bare web view':>22} {'ratio':>8}")
        lines = [
            ("exec -> page load (ms)", "load_ms", 1.0, "{:.0f}"),
            ("exec -> window mapped (ms)", "mapped_ms", 1.0, "{:.0f}"),
            ("exec -> page requested (ms)", "page_ms", 1.0, "{:.0f}"),
            ("exec -> navigation start (ms)", "navigation_ms", 1.0, "{:.0f}"),
            ("processor time to load (ms)", "cpu_ms", 1.0, "{:.0f}"),
            ("Pss of the tree (MiB)", "pss_kib", 1 / 1024, "{:.1f}"),
        ]
        for label, key, scale, fmt in lines:
            line, ratio = row(label, [r[key] for r in ours], [r[key] for r in bare], scale, fmt)
            ratios[(compositing, key)] = ratio
            print(line)
        for key, what, scale, fmt in (("pss_by_process", "Pss", 1 / 1024, "{:.1f}"),
                                      ("cpu_by_process", "processor time to load", 1.0, "{:.0f}")):
            for name, program_runs in (("VESTRAL", ours), ("bare", bare)):
                names = sorted({n for r in program_runs for n in r[key]})
                parts = ", ".join(
                    f"{n} " + fmt.format(statistics.median(r[key].get(n, 0) for r in program_runs) * scale)
                    for n in names)
                print(f"  {what} median by process, {name}: {parts}")
    print("\nwithout compositing / with it (medians):")
    for name in ("VESTRAL", "bare"):
        on, off = results[(True, name)], results[(False, name)]
        load = statistics.median(r["load_ms"] for r in off) / statistics.median(r["load_ms"] for r in on)
        pss = statistics.median(r["pss_kib"] for r in off) / statistics.median(r["pss_kib"] for r in on)
        print(f"  {name:<8} start-up {load:.3f}, Pss {pss:.3f}")
    return ratios


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after load before Pss is read")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-startup"))
    parser.add_argument("--vestral", help="a VESTRAL already built with its start address on this script's page")
    parser.add_argument("--bare", help="bare_webview, already built")
    parser.add_argument("--wait-mapped", help="wait_mapped, already built")
    parser.add_argument("--real-vestral", help="VESTRAL with its shipped start address: exec to window mapped only")
    parser.add_argument("--json", help="write every run's figures to this file")
    parser.add_argument("--log", default=os.devnull, help="where the programs' output goes")
    args = parser.parse_args()

    address = f"http://127.0.0.1:{PORT}{PAGE}"
    if not (args.vestral and args.bare and args.wait_mapped):
        built = build(args.build_dir, address)
        args.vestral = args.vestral or built[0]
        args.bare = args.bare or built[1]
        args.wait_mapped = args.wait_mapped or built[2]

    enter_isolation()
    xvfb = start_xvfb()
    try:
        server = Server(PORT)
        programs = [
            {"name": "VESTRAL", "title": "VESTRAL", "command": [args.vestral]},
            {"name": "bare", "title": "bare web view", "command": [args.bare, address]},
        ]
        results = {}
        with open(args.log, "a") as log:
            for compositing in (True, False):
                for program in programs:
                    results[(compositing, program["name"])] = []
                for i in range(args.runs):
                    # Alternate who goes first, so neither always runs on a warmer machine.
                    for program in (programs if i % 2 == 0 else list(reversed(programs))):
                        figures = measure(program, server, args.wait_mapped, compositing, args.settle, log)
                        results[(compositing, program["name"])].append(figures)
                        print(f"  {'on ' if compositing else 'off'} run {i + 1:>2} {program['name']:<8} "
                              f"load {figures['load_ms']:6.0f} ms  Pss {figures['pss_kib'] / 1024:6.1f} MiB",
                              flush=True)
            ratios = report(results, args.runs)

            if args.real_vestral:
                print("\nVESTRAL with its shipped start address (unreachable here): exec -> window mapped (ms)")
                for compositing in (True, False):
                    mapped = [measure_mapping([args.real_vestral], "VESTRAL", args.wait_mapped, compositing, log)
                              for _ in range(args.runs)]
                    low, mid, high = spread(mapped)
                    print(f"  compositing {'on ' if compositing else 'off'}: {low:.0f}/{mid:.0f}/{high:.0f}")
        if args.json:
            with open(args.json, "w") as f:
                json.dump({f"{'on' if c else 'off'}/{n}": r for (c, n), r in results.items()}, f, indent=1)
        over = [k for k, v in ratios.items() if v is not None and v > TARGET_RATIO and k[1] in ("load_ms", "pss_kib")]
        print("\ntarget: VESTRAL's median start-up and Pss within "
              f"{TARGET_RATIO}x the bare program: {'met' if not over else 'NOT met for ' + str(over)}")
    finally:
        stop_xvfb(xvfb)


if __name__ == "__main__":
    main()
