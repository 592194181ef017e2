#!/usr/bin/env python3
"""vestral.exe under Wine against the stand-in WebView2 Runtime (tests/windows/webview2_stub).

Each run gets its own copy of the WINEPREFIX that tools/windows_build.sh initialised, with the
stand-in registered there as an installed runtime, so the shared prefix keeps having none.
The stand-in records what the program asks of it (one JSON object per line) and drives the
scenario named on the command line; this script waits for the process to end (bounded) and
checks the record.

  webview2_host_test.py WINE VESTRAL_EXE STUB_DLL CASE
  CASE: bridge | entry_fails | environment_fails | controller_fails | old_runtime |
        machine_install | fixed_folder
"""
import fnmatch
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

STABLE_CHANNEL = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "131.0.2903.146"
# Older than the oldest runtime a host may use (86.0.616.0).
OLD_RUNTIME_VERSION = "85.0.564.68"
START_ADDRESS = "https://halvercove.com/vestral/"
REFUSAL = "Command plugin:app|version not allowed by ACL"
PROCESS_LIMIT_S = 180
# The failure each failing scenario makes the stand-in report (see runtime_objects.hpp).
# With the word the report should use for the step that failed.
FAILURES = {"entry_fails": (0x8007139F, "environment"), "environment_fails": (0x80070070, "environment"),
            "controller_fails": (0x80004004, "controller")}
Z85 = r"[0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]"

problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wine_env(prefix, extra):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    env.pop("WEBVIEW2_USER_DATA_FOLDER", None)
    env.pop("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", None)
    env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
    env.update(extra)
    return env


def install_runtime(wine, prefix, stub_dll, version, where):
    """The stand-in at <folder>\\<version>\\EBWebView\\x64\\, registered as a per-user ("user")
    or machine-wide ("machine") install, or as a fixed runtime folder ("fixed", not registered;
    the folder's Windows path is returned for WEBVIEW2_BROWSER_EXECUTABLE_FOLDER)."""
    top = "VestralFixedRuntime" if where == "fixed" else os.path.join("VestralStubRuntime", version)
    folder = os.path.join(prefix, "drive_c", top, "EBWebView", "x64")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(stub_dll, os.path.join(folder, "EmbeddedBrowserWebView.dll"))
    versioned = "C:\\" + top.replace("/", "\\")
    if where == "fixed":
        return versioned
    values = [
        ("ClientState", "EBWebView", versioned),
        ("ClientState", "pv", version),
        ("Clients", "pv", version),
        ("Clients", "name", "Microsoft Edge WebView2 Runtime"),
        ("Clients", "location", "C:\\VestralStubRuntime"),
    ]
    # A per-user install is seen through both registry views; a machine-wide one lives in the
    # 32-bit view only (WOW6432Node), as the runtime's installer writes it.
    hive, views = ("HKCU", ("/reg:64", "/reg:32")) if where == "user" else ("HKLM", ("/reg:32",))
    env = wine_env(prefix, {})
    for key, name, value in values:
        path = "%s\\Software\\Microsoft\\EdgeUpdate\\%s\\%s" % (hive, key, STABLE_CHANNEL)
        for view in views:
            subprocess.run([wine, "reg", "add", path, "/v", name, "/t", "REG_SZ", "/d", value, "/f", view],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)
    return versioned


def dismiss_error_dialog(env, pid):
    """A window titled "Error" of this process, if one is up: pressed away, so a failing run
    cannot hang on it. Other tests' dialogs on the same display are left alone."""
    if shutil.which("xdotool") is None or "DISPLAY" not in env:
        return False
    found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Error$"], env=env,
                           capture_output=True, text=True)
    windows = found.stdout.split()
    for window in windows:
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Return"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    return bool(windows)


def read_record(path):
    events = []
    if not os.path.exists(path):
        return events
    with open(path, encoding="utf-8") as record:
        for number, line in enumerate(record, 1):
            line = line.strip()
            if not line:
                continue
            try:
                events.append(json.loads(line))
            except ValueError:
                problems.append("record line %d is not JSON: %r" % (number, line[:200]))
    return events


def run_program(wine, exe, prefix, record_path, scenario, extra_env):
    env = wine_env(prefix, dict(extra_env, VESTRAL_STUB_RECORD=windows_path(record_path),
                                VESTRAL_STUB_SCENARIO=scenario))
    stderr_path = record_path + ".stderr"
    dialog = False
    with open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([wine, exe], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        deadline = time.monotonic() + PROCESS_LIMIT_S
        while process.poll() is None and time.monotonic() < deadline:
            if scenario != "bridge" and dismiss_error_dialog(env, process.pid):
                dialog = True
            time.sleep(0.2)
        if process.poll() is None:
            process.kill()
            process.wait()
            events = read_record(record_path)
            last = events[-1] if events else None
            problems.append("vestral.exe did not end within %d s; the last thing recorded was %s"
                            % (PROCESS_LIMIT_S, json.dumps(last)))
            return None, b"", events, dialog
    with open(stderr_path, "rb") as stderr:
        return process.returncode, stderr.read(), read_record(record_path), dialog


def of(events, name):
    return [event for event in events if event["event"] == name]


def one(events, name):
    found = of(events, name)
    check(len(found) == 1, "wanted one %r record, found %d" % (name, len(found)))
    return found[0] if found else {}


def header(response, name):
    values = [value for key, value in response.get("headers", []) if key.lower() == name.lower()]
    return values[0] if values else None


def check_entry(events, user_data_folder):
    entry = one(events, "entry")
    check(entry.get("first_argument") is True, "entry point's first argument: %r" % entry.get("first_argument"))
    check(entry.get("runtime_type") == 0, "runtime type %r, wanted 0 (installed)" % entry.get("runtime_type"))
    check(entry.get("apartment") in ("sta", "main-sta"), "COM apartment at the entry point: %r" % entry.get("apartment"))
    if user_data_folder is None:
        local = one(events, "known_folder").get("local_app_data")
        user_data_folder = (local or "?") + "\\com.halvercove.vestral"
    check(entry.get("user_data_folder") == user_data_folder,
          "user data folder %r, wanted %r" % (entry.get("user_data_folder"), user_data_folder))
    options = one(events, "options")
    check(options.get("given") and options.get("has_options_interface"), "options: %r" % options)
    target = options.get("target_compatible_browser_version")
    check(isinstance(target, str) and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", target),
          "target compatible browser version %r is not four numbers" % target)
    return options


def check_misuse(events):
    for name in ("unexpected_call", "wrong_thread", "call_after_close", "released_too_often", "handler_failed",
                 "deferral_completed_again", "response_after_completion", "malformed_response_header",
                 "string_freed_twice", "malloc_spy_unavailable"):
        for event in of(events, name):
            problems.append("stand-in saw %s: %s" % (name, json.dumps(event)))


def check_scripts_and_navigation(events):
    scripts = of(events, "add_script")
    navigation = one(events, "navigate")
    check(navigation.get("uri") == START_ADDRESS, "navigated to %r, wanted %r" % (navigation.get("uri"), START_ADDRESS))
    check(len(of(events, "navigate")) == 1, "navigated more than once")
    check(all(script["navigations_before"] == 0 for script in scripts), "a page script was added after navigating")
    check(navigation.get("scripts_added_before") == len(scripts), "not every page script was added before navigating")

    def first(marker):
        found = [script["index"] for script in scripts if marker in script["script"]]
        check(found, "no page script contains %r" % marker)
        return found[0] if found else -1

    order = [first('define(window, "__VESTRAL_INTERNALS__"'), first('const key = "'), first('"isVestral"'),
             first("currentWindow")]
    check(order == sorted(order) and len(set(order)) == 4,
          "page scripts out of order (internals, bridge, marker, metadata at %r)" % order)
    bridge = [script["script"] for script in scripts if 'const key = "' in script["script"]]
    if bridge:
        check(re.search(r'const key = "%s{20}";' % Z85, bridge[0]), "the bridge's key is not 20 characters of Z85")
        check("http://ipc.localhost/" in bridge[0], "the bridge script does not post to http://ipc.localhost/")
        check("chrome.webview" in bridge[0], "the bridge script does not use window.chrome.webview")


def check_filters(events):
    filters = of(events, "add_filter")
    for address in ("http://ipc.localhost/plugin%3Aapp%7Cversion", "http://vestral.localhost/index.html"):
        covered = [f for f in filters if f["uri"] and fnmatch.fnmatchcase(address, f["uri"].replace("[", "[[]"))
                   and f["context"] in (0, 8)]
        check(covered, "no resource filter covers %s (filters: %r)" % (address, [f["uri"] for f in filters]))


def check_replies(events):
    outcomes = {event["label"]: event for event in of(events, "request_outcome")}
    for label, outcome in outcomes.items():
        check(outcome.get("handled"), "%s: %s" % (label, outcome.get("problem")))
        check(not outcome.get("pending"), "%s: the deferral was never completed" % label)
        check(not outcome.get("deferred") or outcome.get("completions") == 1,
              "%s: deferral completed %r times" % (label, outcome.get("completions")))
    refused = outcomes.get("refused", {}).get("response")
    if check(refused, "the bridge POST got no response"):
        check(refused["status"] == 200, "refusal status %r" % refused["status"])
        check(header(refused, "Vestral-Response") == "error", "Vestral-Response %r" % header(refused, "Vestral-Response"))
        check((header(refused, "Content-Type") or "").split(";")[0] == "application/json",
              "refusal Content-Type %r" % header(refused, "Content-Type"))
        check(header(refused, "Access-Control-Allow-Origin") == "*", "refusal lacks Access-Control-Allow-Origin: *")
        check("vestral-response" in (header(refused, "Access-Control-Expose-Headers") or "").lower(),
              "refusal does not expose Vestral-Response")
        try:
            body = json.loads(refused["body"] or "")
        except ValueError:
            body = refused["body"]
        check(body == REFUSAL, "refusal body %r, wanted the JSON string %r" % (refused["body"], REFUSAL))
    wrong = outcomes.get("wrong_key", {})
    # Without a response the runtime would fetch the address for real; the page must not be able
    # to read what it gets.
    response = wrong.get("response")
    if check(response, "the wrong-key request was finished without a response, so it would go to the network"):
        check(header(response, "Access-Control-Allow-Origin") is None and header(response, "Vestral-Response") is None
              and not response.get("body"), "the wrong-key request got a readable reply: %r" % response)
    preflight = outcomes.get("preflight", {}).get("response")
    if check(preflight, "the OPTIONS request got no response"):
        check(preflight["status"] == 200 and header(preflight, "Access-Control-Allow-Origin") == "*"
              and header(preflight, "Access-Control-Allow-Headers") == "*" and not preflight.get("body"),
              "OPTIONS reply %r" % preflight)


def check_channel(events):
    executed = [event["script"] for event in of(events, "execute_script")]
    check(not [s for s in executed if "3001" in s or "3002" in s], "the wrong-key message was answered: %r" % executed)
    wanted = 'window.__VESTRAL_INTERNALS__.runCallback(4002, %s);' % json.dumps(REFUSAL)
    check(wanted in executed, "no reply script %r among %r" % (wanted, executed))


def check_window(events):
    made = one(events, "controller_made")
    bounds = of(events, "put_bounds")
    check(any(b["left"] == 0 and b["top"] == 0 and b["right"] == made.get("parent_client_width")
              and b["bottom"] == made.get("parent_client_height") for b in bounds),
          "the controller never filled the client area (%r)" % bounds)
    check(any(v["value"] for v in of(events, "put_visible")) or not of(events, "put_visible"),
          "the controller was never made visible")
    check(one(events, "resize_outcome").get("followed"), "put_Bounds did not follow the resize")
    dpi = one(events, "dpi_outcome")
    check(dpi.get("window_resized"), "WM_DPICHANGED: the window did not take the suggested rectangle")
    check(dpi.get("followed"), "put_Bounds did not follow the DPI change")
    check(one(events, "restore_outcome").get("visible_and_filling"),
          "after minimise and restore the web view is not visible and filling the client area")
    names = [event["event"] for event in events]
    close = of(events, "close")
    if check(close, "the controller was never closed"):
        check(close[0].get("parent_alive"), "the controller was closed after its window was destroyed")
        check("close_posted" in names and names.index("close_posted") < names.index("close"), "closed before WM_CLOSE")
    for setting in of(events, "setting"):
        if setting["name"] in ("IsScriptEnabled", "IsWebMessageEnabled"):
            check(setting["value"], "%s turned off" % setting["name"])


def check_standard_error(events, stderr):
    """One line for each of the two wrong-key requests (the POST and the message), never this
    run's key, and nothing else."""
    text = stderr.decode("utf-8", "replace")
    lines = text.splitlines()
    check(len(lines) == 2 and text.endswith("\n"),
          "standard error should hold one line per wrong-key request, two in all: %r" % text[:2000])
    bridge = [s["script"] for s in of(events, "add_script") if 'const key = "' in s["script"]]
    key = re.search(r'const key = "([^"]*)"', bridge[0]).group(1) if bridge else None
    check(key and key not in text, "standard error shows this run's key")


def check_released(events):
    unloaded = of(events, "unloaded")
    if check(unloaded, "the stand-in was never unloaded"):
        check(unloaded[-1]["live_objects"] == {}, "objects still referenced at the end: %r" % unloaded[-1]["live_objects"])
        check(unloaded[-1]["strings_not_freed"] == [],
              "strings the runtime returned were never freed: %r" % unloaded[-1]["strings_not_freed"])


def check_failure_report(case, status, stderr):
    code = "%08X" % FAILURES[case][0]
    step = FAILURES[case][1]
    text = stderr.decode("utf-8", "replace")
    check(status == 101, "status %r, wanted 101" % status)
    check(re.match(r"\nthread 'main' \(\d+\) stopped on a fatal error at [\w/]+\.cpp:\d+:\d+:\n", text),
          "not a fatal report: %r" % text)
    message = text.split("\n")[2] if text.count("\n") > 2 else ""
    check(re.search(r"(?i)(0x)?" + code, message), "the report does not name HRESULT 0x%s: %r" % (code, text))
    check(step in message.lower(), "the report does not name the %s step: %r" % (step, text))


def check_old_runtime(events, status, stderr, dialog):
    check(not of(events, "loaded"), "a runtime older than 86.0.616.0 was loaded")
    check(dialog, "no window titled Error appeared")
    check(status == 101, "status %r, wanted 101" % status)
    check(re.search(r"\nFailed to setup app: [^\n]+\n", stderr.decode("utf-8", "replace")),
          "no \"Failed to setup app: ...\" report: %r" % stderr)


def main():
    wine, exe, stub_dll, case = sys.argv[1:5]
    source_prefix = os.environ.get("WINEPREFIX")
    if not source_prefix or not os.path.isdir(source_prefix):
        print("FAIL: needs WINEPREFIX, an initialised prefix (tools/windows_build.sh makes one)")
        return 1
    work = tempfile.mkdtemp(prefix="vestral-wv2-")
    prefix = os.path.join(work, "prefix")
    try:
        subprocess.run(["cp", "-a", source_prefix, prefix], check=True)
        where = {"machine_install": "machine", "fixed_folder": "fixed"}.get(case, "user")
        folder = install_runtime(wine, prefix, stub_dll,
                                 OLD_RUNTIME_VERSION if case == "old_runtime" else RUNTIME_VERSION, where)
        record_path = os.path.join(work, "record.jsonl")
        extra = {}
        if case == "entry_fails":
            extra = {"WEBVIEW2_USER_DATA_FOLDER": "C:\\vestral test\\data",
                     "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--vestral-test-switch"}
        if where == "fixed":
            extra = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": folder}
        # The two other ways of finding a runtime only need to reach the entry point, which fails.
        scenario = "entry_fails" if where != "user" else case
        status, stderr, events, dialog = run_program(wine, exe, prefix, record_path, scenario, extra)
        check_misuse(events)
        if case == "old_runtime":
            check_old_runtime(events, status, stderr, dialog)
        elif not check(of(events, "loaded"), "the stand-in runtime was never loaded"):
            pass
        elif case == "bridge":
            check_entry(events, None)
            check_scripts_and_navigation(events)
            check_filters(events)
            check_replies(events)
            check_channel(events)
            check_window(events)
            check_released(events)
            check(status == 0, "status %r, wanted 0" % status)
            check_standard_error(events, stderr)
        else:
            if case == "entry_fails":
                options = check_entry(events, extra["WEBVIEW2_USER_DATA_FOLDER"])
                check("--vestral-test-switch" in (options.get("additional_browser_arguments") or ""),
                      "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS not passed: %r" % options.get("additional_browser_arguments"))
            if where != "user":
                entry = one(events, "entry")
                wanted = 1 if where == "fixed" else 0
                check(entry.get("runtime_type") == wanted,
                      "runtime type %r, wanted %d for a %s runtime" % (entry.get("runtime_type"), wanted, where))
            check_failure_report(scenario, status, stderr)
            if dialog:
                print("note: an Error dialog was shown and dismissed")
        if problems:
            for problem in problems:
                print("FAIL:", problem)
            print("status:", status)
            print("standard error:", stderr.decode("utf-8", "replace"))
            for event in events:
                print("  ", json.dumps(event)[:400])
            return 1
        return 0
    finally:
        subprocess.run([os.path.join(os.path.dirname(wine), "wineserver64"), "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
