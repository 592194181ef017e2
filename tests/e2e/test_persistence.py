"""Two runs with the same HOME against a loopback page: the cookies and the localStorage value of
the first run are there in the second, so the web view keeps its data folder between runs."""

import os

import harness

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "persistence.html")


def run_once(options, checks, server, number):
    """One run: its reports, after its window has been closed."""
    server.run = number
    names = [f"run {number}: {name}" for name in ("cookie", "storage", "written")]
    program = harness.Program(options.program)
    try:
        reports = server.wait_for_reports(names, 180, program)
        checks.expect(all(name in reports for name in names), f"run {number}: every report came: {server.reports}")
        window = harness.find_window(program.pid, "VESTRAL")
        if checks.expect(window is not None, f"run {number}: the window is there"):
            harness.close_window(options.close_window, window)
        checks.exit_status(program, 0, f"run {number}: after the window was closed")
        checks.equal(program.stderr(), "", f"run {number}: standard error")
        return reports
    finally:
        program.stop()


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    with open(PAGE, "rb") as page:
        template = page.read()
    cookie_headers = []

    def start_page(request):
        cookie_headers.append((server.run, request.headers.get("Cookie")))
        body = template.replace(b"@RUN@", str(server.run).encode())
        return ("text/html", body, [("Set-Cookie", f"server_cookie=server-run-{server.run}; Max-Age=86400; Path=/")])

    server = harness.LoopbackServer({"/": start_page})
    try:
        first = run_once(options, checks, server, 1)
        checks.equal(first.get("run 1: cookie"), "server_cookie=server-run-1", "run 1: only its own server cookie")
        checks.equal(first.get("run 1: storage"), None, "run 1: no stored value yet")

        second = run_once(options, checks, server, 2)
        cookies = sorted((second.get("run 2: cookie") or "").split("; "))
        checks.equal(cookies, ["page_cookie=page-run-1", "server_cookie=server-run-2"],
                     "run 2: the page's cookie of run 1, beside the server's fresh one")
        checks.equal(second.get("run 2: storage"), "storage-run-1", "run 2: the stored value of run 1")
        sent = [header for number, header in cookie_headers if number == 2]
        checks.expect(sent and "server_cookie=server-run-1" in sent[0] and "page_cookie=page-run-1" in sent[0],
                      f"run 2 sends run 1's cookies to the server: {sent}")

        data = os.path.join(os.environ["HOME"], ".local", "share", "com.halvercove.vestral")
        listing = os.listdir(data) if os.path.isdir(data) else None
        checks.expect(os.path.isfile(os.path.join(data, "cookies.sqlite")),
                      f"the cookies live in the data folder {data}: {listing}")
    finally:
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
