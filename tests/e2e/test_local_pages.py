"""Pages of the shell's own asset scheme in a real web view: what the scheme serves for each path,
and what the bridge answers a page of this local origin."""

import os

import harness

LOCAL_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "local_web")

# Request path -> the packed file whose bytes it must get.
ASSET_CASES = {
    "/": "index.html",
    "/index.html": "index.html",
    "/no/such/page": "index.html",
    "/probe": "probe.html",
    "/probe.html": "probe.html",
    "/sub/": "sub/index.html",
    "/sub": "sub/index.html",
}


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    files = {"index.html": open(options.start_page, "rb").read()}
    for name in ("probe.html", "sub/index.html"):
        with open(os.path.join(LOCAL_WEB, name), "rb") as page:
            files[name] = page.read()

    server = harness.LoopbackServer({})
    program = harness.Program(options.program)
    try:
        names = ["address", "bare", "version", "data-fetch", "done"] + ["asset " + path for path in ASSET_CASES]
        reports = server.wait_for_reports(names, 180, program)
        checks.expect(all(name in reports for name in names), f"every report came: {server.reports.keys()}")
        checks.expect("exception" not in server.reports, f"the page failed: {server.reports.get('exception')}")
        checks.equal(reports.get("address"), "vestral://localhost/start.html", "the start page's address")

        for path, name in ASSET_CASES.items():
            got = reports.get("asset " + path) or {}
            if not checks.expect(got.get("ok"), f"{path}: read by the page: {got}"):
                continue
            asset = got["value"]
            checks.equal(asset["status"], 200, path + ": status")
            checks.equal((asset["type"] or "").split(";")[0], "text/html", path + ": content type")
            checks.equal(asset["policy"], None, path + ": Content-Security-Policy header")
            checks.equal(bytes(asset["bytes"]), files[name], f"{path}: the bytes of {name}")

        checks.equal(reports.get("bare"), {"ok": False, "value": "Command greet not found"},
                     "a bare command from a local page")
        checks.equal(reports.get("version"), {"ok": False, "value": "Command plugin:app|version not allowed by ACL"},
                     "plugin:app|version from a local page")
        checks.equal(reports.get("data-fetch"), {"ok": False, "value": "data not found"},
                     "the channel data fetch from a local page")

        window = harness.find_window(program.pid, "VESTRAL")
        if checks.expect(window is not None, "the window is there"):
            harness.close_window(options.close_window, window)
        checks.exit_status(program, 0, "after the window was closed")
        checks.equal(program.stderr(), "", "standard error")
    finally:
        program.stop()
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
