// funkprotokoll-anzeige under bad input: a request too large, clients that send their
// headers a byte a second, 200 connections at once; the server stays up and the readers
// keep reading, each entry once and in order, also after coming back with Last-Event-ID.
// And who may listen where: no open address without TLS, and TLS when asked for.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const https = require("node:https");
const net = require("node:net");
const path = require("node:path");
const { test } = require("node:test");
const { Patience, startViewer, request, tempDir, operation, follow, sleep } = require("./support.cjs");


function inOrder(got, from, to) {
  assert.deepEqual(
    got.map((e) => e.id),
    Array.from({ length: to - from + 1 }, (_, i) => from + i),
  );
}

test("a reader that comes back with Last-Event-ID gets what followed it, once", async (t) => {
  const viewer = await startViewer();
  t.after(() => viewer.stop());
  const op = operation();
  op.add("Eins", "Zwei", "Drei");
  const first = follow(viewer, op.number);
  await first.ready;
  inOrder(await first.until(3), 1, 3);
  first.close();
  op.add("Vier", "Fünf");
  const back = follow(viewer, op.number, { lastEventId: 3 });
  await back.ready;
  inOrder(await back.until(2), 4, 5);
  assert.deepEqual(
    back.got.map((e) => e.text),
    ["Vier", "Fünf"],
  );
  await sleep(300);
  assert.equal(back.got.length, 2);
  back.close();
  // Nothing that is not a number.
  const wrong = await request(viewer.base, "/strom/" + op.number, {
    headers: { Cookie: "funkprotokoll_anzeige=" + viewer.key, "Last-Event-ID": "3; DROP" },
  });
  assert.equal(wrong.status, 400);
});

test("too large a request, slow headers and 200 connections: the server stays up, the readers read on", async (t) => {
  const viewer = await startViewer();
  t.after(() => viewer.stop());
  const op = operation();
  op.add("Vor dem Ansturm");
  const reader = follow(viewer, op.number);
  await reader.ready;
  await reader.until(1);

  // Headers of 64 KiB: refused, the connection closed.
  const big = await new Promise((resolve) => {
    const s = net.connect(Number(new URL(viewer.base).port), "127.0.0.1");
    let answer = "";
    s.on("data", (d) => (answer += d));
    s.on("close", () => resolve(answer));
    s.on("error", () => {});
    s.write("GET /einsaetze HTTP/1.1\r\nHost: x\r\nX-Gross: " + "a".repeat(64 * 1024) + "\r\n\r\n");
  });
  assert.match(big, /^HTTP\/1\.1 (413|431|400)/);

  // Slow clients: a byte of their headers a second.
  const port = Number(new URL(viewer.base).port);
  const slow = [];
  for (let i = 0; i < 20; ++i) {
    const s = net.connect(port, "127.0.0.1");
    s.on("error", () => {});
    slow.push(s);
  }
  const header = "GET /einsaetze HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const dribble = (async () => {
    for (let i = 0; i < 4; ++i) {
      for (const s of slow) s.write(header[i]);
      await sleep(1000);
    }
  })();
  // Meanwhile the others are served as ever.
  op.add("Während der Langsamen");
  await reader.until(2);
  const list = await request(viewer.base, "/einsaetze", { headers: { Cookie: "funkprotokoll_anzeige=" + viewer.key } });
  assert.equal(list.status, 200);
  await dribble;
  for (const s of slow) s.destroy();

  // 200 connections at once, each asking for the stream: as many readers as the view
  // serves, the rest refused, none of them in the way of the first.
  const many = Array.from({ length: 200 }, () => follow(viewer, op.number));
  await Promise.allSettled(many.map((r) => r.ready));
  await sleep(500);
  const statuses = many.map((r) => r.status());
  const streaming = statuses.filter((s) => s === 200).length;
  assert.ok(streaming <= 63, "höchstens 64 Leser: " + streaming);
  assert.ok(streaming >= 32, "Leser bedient: " + streaming);
  assert.ok(!reader.ended, "der erste Leser ist noch verbunden");
  op.add("Nach dem Ansturm", "Ende");
  inOrder(await reader.until(4), 1, 4);
  for (const r of many.filter((r) => r.status() === 200)) inOrder(await r.until(4), 1, 4);
  for (const r of many) r.close?.();

  // Still up, and a new reader reads from the start once the others' places are free
  // (a stream looks twice a second whether its browser is still there).
  let late = null;
  for (const t0 = Date.now(); !late && Date.now() - t0 < 5000; await sleep(200)) {
    const r = follow(viewer, op.number);
    try {
      await r.ready;
      if (r.status() === 200) late = r;
      else r.close();
    } catch (e) {}
  }
  assert.ok(late, "ein neuer Leser wird bedient");
  assert.equal(late.status(), 200);
  inOrder(await late.until(4), 1, 4);
  late.close();
  reader.close();
  assert.equal(viewer.child.exitCode, null);
});

test("an address other machines reach needs TLS; with it, https and the key", async (t) => {
  const open = spawnSync(process.env.FUNK_VIEWER, ["--adresse", "0.0.0.0:0"], { encoding: "utf8" });
  assert.equal(open.status, 2);
  assert.match(open.stderr, /--zertifikat und --schluessel/);
  assert.equal(open.stdout, "");

  const dir = tempDir("tls");
  const cert = path.join(dir, "zertifikat.pem");
  const key = path.join(dir, "schluessel.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], { stdio: "ignore" });
  const viewer = await startViewer(["--adresse", "127.0.0.1:0", "--zertifikat", cert, "--schluessel", key]);
  t.after(() => viewer.stop());
  assert.match(viewer.url, /^https:\/\/127\.0\.0\.1:\d+\/\?schluessel=[0-9a-f]{64}$/);
  const ca = fs.readFileSync(cert);
  const get = (p, headers = {}) =>
    new Promise((resolve, reject) => {
      https.get(viewer.base + p, { ca, headers }, (res) => {
        let body = "";
        res.on("data", (d) => (body += d));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
      }).on("error", reject);
    });
  const exchanged = await get("/?schluessel=" + viewer.key);
  assert.equal(exchanged.status, 303);
  const cookie = exchanged.headers["set-cookie"][0];
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /Secure/);
  assert.match(cookie, /SameSite=Strict/);
  assert.equal((await get("/einsaetze", { Cookie: cookie.split(";")[0] })).status, 200);
  assert.equal((await get("/einsaetze")).status, 403);
  // Plain HTTP on the TLS port gets nothing of it.
  await assert.rejects(request(viewer.base.replace("https:", "http:"), "/einsaetze"));
});
