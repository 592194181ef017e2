"""What a hostile or careless page, and frames inside it, can do to the shell: deeply nested JSON
on the message channel and the bridge scheme, requests with a wrong key, a command holding a lone
surrogate, the commands "." and "..", and calls and forged answers from frames on the message
channel. The program must stay up, answer each in its own way, and keep standard error short."""

import json
import os

import harness

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "hostile.html")
NAMES = ("first", "key-known", "deep-frame", "deep-channel", "deep-body", "deep-after", "wrong-keys",
         "lone-surrogate", "dots", "frames", "done")
TOO_DEEP = "message is nested too deeply (more than 512 levels)"


def refusal(command):
    return {"ok": False, "value": f"Command {command} not allowed by ACL"}


def run():
    options = harness.parse_arguments()
    checks = harness.Checks()
    with open(PAGE, "rb") as page:
        html = page.read()
    server = harness.LoopbackServer({"/": ("text/html", html)})
    program = harness.Program(options.program)
    try:
        reports = server.wait_for_reports(NAMES, 100, program)
        checks.expect(program.running(), f"the program is still running (status {program.process.poll()})")
        missing = [name for name in NAMES if name not in reports]
        checks.expect(not missing, f"reports that never came: {missing}; got {server.reports}")
        checks.expect("exception" not in server.reports, f"the page failed: {server.reports.get('exception')}")

        version = refusal("plugin:app|version")
        checks.equal(reports.get("first"), version, "the first call")
        checks.equal(reports.get("key-known"), True, "the page learnt the key")

        # Deep JSON: a reading error, never a crash; the key is not even looked at.
        checks.equal(reports.get("deep-frame"), {"reply": json.dumps({"console": TOO_DEEP}, separators=(",", ":"))},
                     "a deep payload from a sandboxed frame without the key")
        deep_channel = reports.get("deep-channel") or {}
        checks.expect(deep_channel.get("ok") is True and json.loads(deep_channel.get("value", "null")) == {
            "console": TOO_DEEP}, f"a deep payload with the key on the channel: {deep_channel}")
        checks.equal(reports.get("deep-body"), {"ok": True, "value": json.dumps(version["value"])},
                     "a deep body on the scheme is refused unread")
        checks.equal(reports.get("deep-after"), version, "the bridge still answers after the deep documents")

        # Wrong keys: each request ends as a failed load, none is held open.
        checks.equal(reports.get("wrong-keys"), {json.dumps({"ok": False, "value": "TypeError"}, separators=(",", ":")):
                                                 20}, "20 requests with a wrong key")

        checks.equal(reports.get("lone-surrogate"), {
            "truncated": {"ok": False, "value": 'the command "plugin:app|\\ud83d" is not well-formed Unicode text: '
                                                 "it holds a lone surrogate"},
            "after": version, "schemeFetches": 1}, "a command with a lone surrogate, and the road after it")

        checks.equal(reports.get("dots"), {command: refusal(command) for command in (".", "..", "./x", "%2E", "a/..")},
                     "dot commands are named as sent")

        frames = reports.get("frames") or {}
        for kind in ("sameOrigin", "opaque"):
            frame = frames.get(kind) or {}
            checks.equal(frame.get("own"), version, f"{kind} frame on the channel: its own call")
            checks.equal(frame.get("again"), version["value"], f"{kind} frame: a second call")
            reply = frame.get("forgedReply")
            checks.expect(isinstance(reply, dict) and reply.get("json") == version["value"],
                          f"{kind} frame: the forged answer came back to the frame itself: {reply}")
        checks.equal(frames.get("topRan"), 0, "a frame cannot make the top frame run its callbacks")

        lines = program.stderr().splitlines()
        full = [line for line in lines if "invoke key does not match" in line]
        counted = [line for line in lines if line.startswith("bridge requests dropped for a wrong invoke key: ")]
        checks.expect(len(full) == 5 and all("WRONGKEYwrong" in line for line in full),
                      f"five full lines for the wrong keys: {lines}")
        checks.equal(counted, ["bridge requests dropped for a wrong invoke key: 10 so far (only the first 5 are shown)"],
                     "then only a count")
        checks.equal(len(lines), 6, f"nothing else on standard error: {lines}")

        window = harness.find_window(program.pid, "VESTRAL", timeout=10)
        if checks.expect(window is not None, "the window is still there"):
            harness.close_window(options.close_window, window)
        checks.equal(program.wait(30), 0, "exit status after the window was closed")
    finally:
        program.stop()
        server.close()
    return checks.finish()


if __name__ == "__main__":
    harness.main_guarded(run)
