"""F5 and Ctrl+R reload the page, also after a failed load has left the engine's error page: the
start page first meets a port that drops every connection, then the real server, and each key
must bring one more load of the page."""

import socket
import threading
import time

import harness

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>reload</title></head><body><script>
fetch("/report", { method: "POST", body: JSON.stringify({ name: "load", value: performance.timeOrigin }) });
</script></body></html>"""


def drop_connections(ready, stop):
    """Listens on the server's port and closes every connection at once, counting them."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", harness.LOOPBACK_PORT))
    listener.listen(8)
    listener.settimeout(0.2)
    ready.set()
    while not stop.is_set():
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        drop_connections.count += 1
        connection.close()
    listener.close()


drop_connections.count = 0


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def page_loads(server):
    with server.condition:
        return sum(1 for path in server.requests if path == "/")


def press(window, keys):
    harness.run_tool(["xdotool", "windowfocus", "--sync", str(window)])
    harness.run_tool(["xdotool", "key", "--clearmodifiers", keys])


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    ready, stop = threading.Event(), threading.Event()
    dropper = threading.Thread(target=drop_connections, args=(ready, stop), daemon=True)
    dropper.start()
    server = None
    program = None
    try:
        if not checks.expect(ready.wait(10), "the port that drops connections is listening"):
            return checks.finish()
        program = harness.Program(options.program)
        checks.expect(wait_until(lambda: drop_connections.count >= 1, 60),
                      "the start page's load reached the port (and failed)")
        window = harness.find_window(program.pid, "VESTRAL", timeout=60)
        stop.set()
        dropper.join(10)
        server = harness.LoopbackServer({"/": ("text/html", PAGE)})
        if not checks.expect(window is not None, "the window is there"):
            return checks.finish()
        checks.equal(page_loads(server), 0, "nothing loads the page by itself after the failure")

        for number, keys in enumerate(("F5", "ctrl+r", "F5"), start=1):
            # Again until the load comes: the first press may land before the window has focus.
            loaded = False
            for _ in range(5):
                press(window, keys)
                if wait_until(lambda: page_loads(server) >= number, 12):
                    loaded = True
                    break
            checks.expect(loaded, f"{keys}: load {number} of the page")
            if not loaded:
                break
        checks.expect(program.running(), "the program is still running")
    finally:
        stop.set()
        if program is not None:
            program.stop()
        if server is not None:
            server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
