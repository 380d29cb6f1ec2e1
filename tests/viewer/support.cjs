// What the live view's tests share: the view itself, a real station, scripts/pg's server
// stopped and started, and Debian's Chromium.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const crypto = require("node:crypto");
const http = require("node:http");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const Patience = 30000;

// The role the view logs in as, and only here: the readers' role, which may read and
// nothing else.
const ViewerRole = "funkprotokoll_lesen";

// scripts/pg's service file, the view's role in it.
function viewerServiceFile() {
  const file = path.join(tempDir("service"), "pg_service.conf");
  const original = fs.readFileSync(process.env.PGSERVICEFILE, "utf8").replace(/^user=.*\n?/gm, "");
  fs.writeFileSync(file, original.replace(/\n*$/, "\n") + "user=" + ViewerRole + "\n");
  return file;
}

// Lines of a child's output, each handed to whoever waits for one that matches.
function lines(stream) {
  const seen = [];
  const waiting = [];
  readline.createInterface({ input: stream }).on("line", (line) => {
    for (let i = 0; i < waiting.length; ++i) {
      if (waiting[i].re.test(line)) {
        const entry = waiting.splice(i, 1)[0];
        clearTimeout(entry.timer);
        entry.resolve(line);
        return;
      }
    }
    seen.push(line);
  });
  return {
    seen,
    next(re, what) {
      const i = seen.findIndex((l) => re.test(l));
      if (i >= 0) return Promise.resolve(seen.splice(i, 1)[0]);
      return new Promise((resolve, reject) => {
        const entry = { re, resolve };
        entry.timer = setTimeout(() => reject(new Error("kam nicht: " + what)), Patience);
        waiting.push(entry);
      });
    },
  };
}

function tempDir(name) {
  return fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), name + "-"));
}

// The view on a free port of 127.0.0.1; its URL with the key, and the bare base.
async function startViewer(args = ["--adresse", "127.0.0.1:0"]) {
  const child = spawn(process.env.FUNK_VIEWER, args, {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, PGSERVICEFILE: viewerServiceFile() },
  });
  const out = lines(child.stdout);
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const url = (await out.next(/^\s+https?:\/\//, "die Adresse der Anzeige")).trim();
  const base = url.replace(/\/\?.*$/, "");
  const key = url.replace(/^.*schluessel=/, "");
  return {
    child,
    url,
    base,
    key,
    stderr: () => err,
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      child.kill("SIGTERM");
      return await new Promise((r) => child.on("exit", (code) => r(code)));
    },
  };
}

// A station's window with an operation begun at location.
async function startStation(location) {
  const state = tempDir("station");
  const child = spawn(process.env.FUNK_STATION, [state, location], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, HOME: state },
  });
  const out = lines(child.stdout);
  const number = Number((await out.next(/^einsatz \d+$/, "der Einsatz auf dem Server")).split(" ")[1]);
  return {
    number,
    // Enters a message; resolves once the server has it.
    async enter(text) {
      return (await this.enterTimed(text)).pieces;
    },
    // The same, with the moment the station entered it (ms since the epoch).
    async enterTimed(text) {
      child.stdin.write(text + "\n");
      const at = Number((await out.next(/^eingetragen \d+$/, "Eintrag: " + text)).split(" ")[1]);
      const pieces = Number((await out.next(/^ok \d+$/, "Eintrag auf dem Server: " + text)).split(" ")[1]);
      return { at, pieces };
    },
    // The window's log, as plain text.
    async log() {
      child.stdin.write("protokoll\n");
      return JSON.parse((await out.next(/^protokoll /, "das Protokoll")).slice(10))[0];
    },
    // The station's end is no concern of these tests.
    async stop() {
      child.kill("SIGKILL");
      return await new Promise((r) => (child.exitCode !== null ? r(child.exitCode) : child.on("exit", r)));
    },
  };
}

function pg(command) {
  execFileSync(path.join(process.env.FUNK_SOURCE_DIR, "scripts/pg"), [command, process.env.FUNK_PG_DIR], {
    stdio: "inherit",
  });
}

// Debian's Chromium from PATH, headless, with a profile of its own and nothing that
// talks to the internet.
async function launchBrowser() {
  const puppeteer = require("puppeteer-core");
  const which = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  const profile = tempDir("chromium");
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--user-data-dir=" + profile,
    "--window-size=1920,1080",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: which,
    headless: true,
    args,
    defaultViewport: { width: 1920, height: 1080 },
  });
  return browser;
}

// One request by hand: status, headers, body.
function request(base, pathName, { method = "GET", headers = {} } = {}) {
  const http = require("node:http");
  return new Promise((resolve, reject) => {
    const req = http.request(base + pathName, { method, headers, agent: false }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on("error", reject);
    // An answer that does not end (a stream given out) fails the request.
    req.setTimeout(5000, () => req.destroy(new Error("keine vollständige Antwort: " + pathName)));
    req.end();
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The station that writes the tests' operations through the server's own functions,
// logged in as its role (scripts/pg makes it and its password).
const WritingStation = "platz-a";

// An operation written into the server by a station's calls, one psql each.
function operation() {
  const id = crypto.randomUUID();
  let seq = 0;
  const psql = (sql, vars) =>
    execFileSync("psql", ["-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", ...vars.flatMap((v) => ["-v", v]), "service=funkprotokoll"], {
      input: sql,
      env: { ...process.env, PGUSER: WritingStation },
    }).toString();
  psql(
    "SELECT funkprotokoll.begin_operation(:'id', '05.01.2027 04:00', '2027-01-05T04:00:00', 'Liberation Mono,12');" +
      "SELECT funkprotokoll.hold(:'id', 1);",
    ["id=" + id],
  );
  const number = Number(psql("SELECT number FROM funkprotokoll.operation WHERE id = :'id';", ["id=" + id]).trim());
  return {
    id,
    number,
    // Appends the texts as pieces, each ending its paragraph.
    add(...texts) {
      const hex = texts.map((t) => "\\x" + Buffer.from(t, "utf16le").toString("hex"));
      psql(
        "SELECT funkprotokoll.add_pieces(:'id', 1, :'first', string_to_array(:'texts', ',')::bytea[], " +
          "array_fill(true, ARRAY[:'n'::int]), array_fill(-1, ARRAY[:'n'::int]), array_fill(0, ARRAY[:'n'::int]));",
        ["id=" + id, "first=" + (seq + 1), "texts=" + hex.join(","), "n=" + texts.length],
      );
      seq += texts.length;
      return seq;
    },
  };
}

// A reader of the stream: the events it got, by their ids.
function follow(viewer, number, { lastEventId } = {}) {
  const got = [];
  const headers = { Cookie: "funkprotokoll_anzeige=" + viewer.key };
  if (lastEventId !== undefined) headers["Last-Event-ID"] = String(lastEventId);
  let rest = "";
  let status = 0;
  let req = null;
  const reader = {
    got,
    status: () => status,
    close: () => req?.destroy(),
    async until(n) {
      const t = Date.now();
      while (got.length < n && Date.now() - t < Patience) await sleep(20);
      return got;
    },
  };
  reader.ready = new Promise((resolve, reject) => {
    req = http.get(viewer.base + "/strom/" + number, { headers, agent: false }, (res) => {
      status = res.statusCode;
      res.setEncoding("utf8");
      res.on("error", () => (reader.broken = true));
      res.on("close", () => (reader.ended = true));
      res.on("data", (chunk) => {
        rest += chunk;
        let end;
        while ((end = rest.indexOf("\n\n")) >= 0) {
          const block = rest.slice(0, end);
          rest = rest.slice(end + 2);
          const id = /^id: (\d+)$/m.exec(block);
          const data = /^data: (.*)$/m.exec(block);
          if (id && data) got.push({ id: Number(id[1]), text: JSON.parse(data[1]).t });
        }
      });
      resolve(res);
    });
    req.on("error", reject);
  });
  return reader;
}

module.exports = { operation, follow, sleep, Patience, ViewerRole, startViewer, startStation, pg, launchBrowser, request, tempDir, lines };
