// Runs the page scripts in Node with a stand-in for the engine (fetch, the message handler) and
// checks what the bridge sends and how it settles each call. Appended after the page scripts.
"use strict";

const assert = require("node:assert/strict");

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (value) {
    return { ok: false, value };
  }
}

function reply(status, headers, body) {
  return new Response(body, { status, headers });
}

(async () => {
  const internals = window.__VESTRAL_INTERNALS__;
  const bridge = window.__VESTRAL__;
  assert.equal(window.isVestral, true);
  assert.deepEqual(JSON.parse(JSON.stringify(internals.metadata)),
                   { currentWindow: { label: EXPECTED_WINDOW }, currentWebview: { windowLabel: EXPECTED_WINDOW, label: EXPECTED_WEBVIEW } });
  assert.equal(Object.isFrozen(Object.prototype), EXPECT_FROZEN);
  for (const name of ["invoke", "ipc", "transformCallback", "runCallback", "fetchChannelData", "metadata"]) {
    assert.ok(name in internals, name);
  }

  // A refusal on the bridge scheme rejects the promise with the error text.
  sent.length = 0;
  nextReply = () => reply(200, { "Content-Type": "application/json", "Vestral-Response": "error" },
                          JSON.stringify("Command plugin:app|version not allowed by ACL"));
  let result = await settle(bridge.invoke("plugin:app|version", { a: 1 }));
  assert.deepEqual(result, { ok: false, value: "Command plugin:app|version not allowed by ACL" });
  assert.equal(sent.length, 1);
  assert.equal(sent[0].url, EXPECTED_ADDRESS + "plugin%3Aapp%7Cversion");
  assert.equal(sent[0].init.method, "POST");
  const headers = new Headers(sent[0].init.headers);
  assert.equal(headers.get("Vestral-Invoke-Key"), EXPECTED_KEY);
  assert.match(headers.get("Vestral-Callback"), /^[0-9]+$/);
  assert.match(headers.get("Vestral-Error"), /^[0-9]+$/);
  assert.notEqual(headers.get("Vestral-Callback"), headers.get("Vestral-Error"));
  assert.equal(headers.get("Content-Type"), "application/json");
  assert.equal(sent[0].init.body, "{\"a\":1}");

  // A command with a lone surrogate cannot be sent on either road: the call rejects at once, and
  // the bridge keeps using the scheme.
  result = await settle(bridge.invoke("plugin:app|" + "\u{1F600}".slice(0, 1)));
  assert.equal(result.ok, false);
  assert.match(result.value, /lone surrogate/);
  assert.equal(sent.length, 1);
  assert.equal(posted.length, 0);
  assert.deepEqual(await settle(bridge.invoke("plugin:app|version")),
                   { ok: false, value: "Command plugin:app|version not allowed by ACL" });
  assert.equal(sent.length, 2, "still on the scheme");
  // Paired surrogates are fine.
  await settle(bridge.invoke("plugin:app|\u{1F600}"));
  assert.equal(sent.at(-1).url, EXPECTED_ADDRESS + "plugin%3Aapp%7C%F0%9F%98%80");

  // "." and ".." are named in a header as well, since the address drops such a segment.
  for (const command of [".", ".."]) {
    await settle(bridge.invoke(command));
    assert.equal(new Headers(sent.at(-1).init.headers).get("Vestral-Command"), command);
  }
  await settle(bridge.invoke("..."));
  assert.equal(new Headers(sent.at(-1).init.headers).get("Vestral-Command"), null);

  // Success values by content type.
  nextReply = () => reply(200, { "Content-Type": "application/json", "Vestral-Response": "ok" }, "{\"v\":2}");
  assert.deepEqual(await settle(bridge.invoke("x")), { ok: true, value: { v: 2 } });
  assert.equal(sent.at(-1).init.body, "{}");
  nextReply = () => reply(200, { "Content-Type": "application/octet-stream", "Vestral-Response": "ok" },
                          new Uint8Array([7, 8]));
  result = await settle(bridge.invoke("x"));
  assert.ok(result.ok && result.value instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(result.value)], [7, 8]);
  // A reading error of the shell comes as text without the status header.
  nextReply = () => reply(500, { "Content-Type": "text/plain" }, "missing Origin header");
  assert.deepEqual(await settle(bridge.invoke("x")), { ok: false, value: "missing Origin header" });

  // Binary arguments go as bytes; a Blob is read first and never sent as a Blob.
  nextReply = () => reply(200, { "Content-Type": "application/json", "Vestral-Response": "ok" }, "null");
  await bridge.invoke("x", new Uint8Array([1, 2, 3]).buffer);
  assert.equal(new Headers(sent.at(-1).init.headers).get("Content-Type"), "application/octet-stream");
  assert.deepEqual([...sent.at(-1).init.body], [1, 2, 3]);
  await bridge.invoke("x", new Blob([new Uint8Array([4, 5])]));
  assert.ok(!(sent.at(-1).init.body instanceof Blob));
  assert.deepEqual([...sent.at(-1).init.body], [4, 5]);
  await bridge.invoke("x", new Uint16Array([1]));
  assert.deepEqual([...sent.at(-1).init.body], [1, 0]);

  // Channel data is fetched with the channel id header and settles the given callbacks.
  nextReply = () => reply(200, { "Content-Type": "application/json", "Vestral-Response": "ok" }, "[1,2]");
  const channelled = new Promise((resolve) => {
    const callback = internals.transformCallback(resolve, true);
    internals.fetchChannelData(77, callback, 0);
  });
  assert.deepEqual(await channelled, [1, 2]);
  assert.equal(sent.at(-1).url, EXPECTED_ADDRESS + "plugin%3A__channel__%7Cfetch");
  assert.equal(new Headers(sent.at(-1).init.headers).get("Vestral-Channel-Id"), "77");

  // The first failed POST moves this request and every later one to the message channel.
  const before = sent.length;
  nextReply = () => { throw new TypeError("Load failed"); };
  const pending = settle(bridge.invoke("plugin:app|name", { q: "\u2028" }, { headers: { "X-Extra": "1" } }));
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(sent.length, before + 1);
  assert.equal(posted.length, 1);
  const message = JSON.parse(posted[0]);
  assert.equal(message.cmd, "plugin:app|name");
  assert.deepEqual(message.payload, { q: "\u2028" });
  assert.equal(message.bridgeSchemeBlocked, true);
  assert.equal(message.options.headers["vestral-invoke-key"], EXPECTED_KEY);
  assert.equal(message.options.headers["x-extra"], "1");
  assert.equal(typeof message.callback, "number");
  if (ROAD === "chrome") {
    // The host answers with a script that runs the error callback.
    internals.runCallback(message.error, "Command plugin:app|name not allowed by ACL");
  } else {
    // The answer is the post's own reply.
    replies[0]({ callback: message.error, json: "Command plugin:app|name not allowed by ACL" });
  }
  assert.deepEqual(await pending, { ok: false, value: "Command plugin:app|name not allowed by ACL" });

  const later = settle(bridge.invoke("y", new Uint8Array([9])));
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(sent.length, before + 1, "no further POST after the first failure");
  const second = JSON.parse(posted[1]);
  assert.deepEqual(second.payload, [9]);
  assert.equal(second.options.headers["content-type"], "application/octet-stream");
  if (ROAD === "chrome") internals.runCallback(second.callback, "fine");
  else replies[1]({ callback: second.callback, json: "fine" });
  assert.deepEqual(await later, { ok: true, value: "fine" });
  // Each call's other callback is gone once one of them ran.
  internals.runCallback(second.error, "late");

  if (ROAD === "webkit") {
    // The other forms of the reply: bytes, a value that waits in the channel queue, and a message
    // the shell could not read, which also rejects the call instead of leaving it open.
    const bytes = settle(bridge.invoke("b"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    replies[2]({ callback: JSON.parse(posted[2]).callback, bytes: [5, 6] });
    result = await bytes;
    assert.ok(result.ok && result.value instanceof ArrayBuffer);
    assert.deepEqual([...new Uint8Array(result.value)], [5, 6]);

    const queued = settle(bridge.invoke("q"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    const asked = JSON.parse(posted[3]);
    replies[3]({ fetch: 31, callback: asked.callback, error: asked.error });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const fetch = JSON.parse(posted[4]);
    assert.equal(fetch.cmd, "plugin:__channel__|fetch");
    assert.equal(fetch.options.headers["vestral-channel-id"], "31");
    replies[4]({ callback: fetch.callback, json: { big: true } });
    assert.deepEqual(await queued, { ok: true, value: { big: true } });

    const errors = [];
    const savedError = console.error;
    console.error = (text) => errors.push(text);
    const unreadable = settle(bridge.invoke("u"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    replies[5]({ console: "message is nested too deeply (more than 512 levels)" });
    assert.deepEqual(await unreadable, { ok: false, value: "message is nested too deeply (more than 512 levels)" });
    console.error = savedError;
    assert.deepEqual(errors, ["message is nested too deeply (more than 512 levels)"]);

    // No answer (a wrong key): the engine replies undefined and the call stays as it is.
    const ignored = settle(bridge.invoke("w"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    replies[6](undefined);
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.equal(await Promise.race([ignored, Promise.resolve("open")]), "open");
  }

  console.log("PASS");
})().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
