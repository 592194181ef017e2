"""Shared pieces of the end-to-end tests: the command line, a loopback server that serves pages
and collects what they report, the program under test as a child process with its standard error
kept, and the X11 look-ups. Every wait has a time limit and every child is ended on the way out."""

import argparse
import http.server
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Fixed: each test has a network namespace of its own, so runs at the same time do not meet.
LOOPBACK_PORT = 8765

# Bounded waits, generous for a busy machine with two cores where other tests run beside this one:
# a window to be mapped after the program started, the program to end once asked to (its web
# and network processes end with it), and one X tool's run.
WINDOW_LIMIT = 120
EXIT_LIMIT = 90
TOOL_LIMIT = 60


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--close-window", required=True)
    parser.add_argument("--start-page", required=True, help="web/index.html, the embedded start page")
    return parser.parse_args()


class Checks:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.failures = []

    def expect(self, condition, text):
        if not condition:
            self.failures.append(text)
            print("FAIL: " + text, flush=True)
        return condition

    def equal(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")

    def exit_status(self, program, expected, what, timeout=EXIT_LIMIT):
        """Waits for the program to end and checks its status; a program still running after the
        limit fails as that."""
        status = program.wait(timeout)
        if status is None:
            return self.expect(False, f"{what}: the program did not end within {timeout} s")
        return self.equal(status, expected, what + ": exit status")

    def finish(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed", flush=True)
            return 1
        print("all checks passed", flush=True)
        return 0


class LoopbackServer:
    """An HTTP server on 127.0.0.1 that serves fixed pages and records what pages POST to /report
    (a JSON object {"name": ..., "value": ...}) and every path asked for."""

    def __init__(self, pages):
        self.pages = dict(pages)   # path -> (content type, bytes, extra headers) or a callable giving that
        self.reports = {}
        self.requests = []
        self.condition = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            def send_plain(self, status, content_type, body, headers=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                with server.condition:
                    server.requests.append(self.path)
                    server.condition.notify_all()
                page = server.pages.get(self.path.split("?")[0])
                if callable(page):
                    page = page(self)
                if page is None:
                    self.send_plain(404, "text/plain", b"not found")
                    return
                content_type, body, *rest = page
                self.send_plain(200, content_type, body, rest[0] if rest else ())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path == "/report":
                    try:
                        report = json.loads(body)
                        with server.condition:
                            server.reports[report["name"]] = report.get("value")
                            server.condition.notify_all()
                    except (ValueError, KeyError, TypeError):
                        print("unreadable report: " + repr(body), flush=True)
                self.send_plain(204, "text/plain", b"")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", LOOPBACK_PORT), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def wait_for_reports(self, names, timeout, program=None):
        """The reports named, once all have arrived, the time is up or the program has ended
        (missing ones left out)."""
        deadline = time.monotonic() + timeout
        with self.condition:
            while not all(name in self.reports for name in names):
                left = deadline - time.monotonic()
                if left <= 0 or (program is not None and not program.running()):
                    break
                self.condition.wait(min(left, 0.5))
            return {name: self.reports[name] for name in names if name in self.reports}

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Program:
    """The program under test, its standard error in a file that the test reads at the end."""

    def __init__(self, path, environment=None):
        self.stderr_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen([path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file, env=environment or dict(os.environ))
        self.pid = self.process.pid

    def wait(self, timeout):
        """The exit status, or None when the program is still running after the time limit."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(EXIT_LIMIT)

    def stderr(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode("utf-8", "replace")


def run_tool(arguments, timeout=TOOL_LIMIT):
    done = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, text=True)
    return done.returncode, done.stdout


def find_window(pid, name, timeout=WINDOW_LIMIT):
    """The id of the program's viewable top-level window with exactly that title, or None after
    the limit. Only a viewable (mapped) window takes events, so one that merely exists is not
    enough."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        status, out = run_tool(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                                "^" + re.escape(name) + "$"])
        ids = out.split()
        if status == 0 and ids:
            return int(ids[0])
        time.sleep(0.2)
    return None


def window_geometry(window):
    """(x, y, width, height) of a window, x and y on the root window."""
    _, out = run_tool(["xwininfo", "-id", str(window)])
    values = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("width", "Width"), ("height", "Height")):
        found = re.search(r"^\s*" + re.escape(label) + r":\s*(-?\d+)", out, re.MULTILINE)
        values[key] = int(found.group(1)) if found else None
    return values["x"], values["y"], values["width"], values["height"]


def screen_size():
    _, out = run_tool(["xwininfo", "-root"])
    width = re.search(r"^\s*Width:\s*(\d+)", out, re.MULTILINE)
    height = re.search(r"^\s*Height:\s*(\d+)", out, re.MULTILINE)
    return int(width.group(1)), int(height.group(1))


def window_property(window, name):
    _, out = run_tool(["xprop", "-id", str(window), name])
    return out


def close_window(tool, window):
    """Asks the window to close, as a window manager's close button does."""
    run_tool([tool, str(window)])


def main_guarded(body):
    """Runs a test body; any child still running is ended by the body's own finally blocks, also
    when the test driver stops the test with TERM."""
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(143))
    try:
        sys.exit(body())
    except subprocess.TimeoutExpired as timeout:
        print("a tool did not finish in time: " + str(timeout), flush=True)
        sys.exit(1)
