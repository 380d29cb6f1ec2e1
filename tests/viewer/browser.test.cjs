// The live view in Debian's Chromium against a real station and the real server: the
// page shows the log, an entry logged at the station appears, the server taken away
// and brought back is told and every entry then shown once, in order; without the key
// nothing of the log is given out, and nothing but GET is taken.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { Patience, startViewer, startStation, pg, launchBrowser, request } = require("./support.cjs");

// The page's log, paragraph by paragraph, and the numbers of the pieces it shows.
async function shown(page) {
  return await page.evaluate(() => ({
    text: [...document.querySelectorAll("#zeilen p")].map((p) => p.textContent).join("\n"),
    seqs: [...document.querySelectorAll("#zeilen span")].map((s) => Number(s.dataset.seq)),
    bold: [...document.querySelectorAll("#zeilen span.b")].map((s) => s.textContent),
    broken: !document.getElementById("zustand").hidden,
  }));
}

async function waitForText(page, text) {
  await page.waitForFunction((t) => document.getElementById("zeilen").textContent.includes(t), { timeout: Patience }, text);
}

test("the page follows a station's log across a restart of the server", async (t) => {
  const station = await startStation("Mühlenweg 3");
  t.after(() => station.stop());
  await station.enter("Lage erkundet, Ölspur");
  const viewer = await startViewer();
  t.after(() => viewer.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();

  // The key for the cookie, and the key gone from the address at once.
  await page.goto(viewer.url);
  assert.equal(page.url(), viewer.base + "/");
  const row = await page.waitForSelector(`a[href="#einsatz-${station.number}"]`, { timeout: Patience });
  const rowText = await row.evaluate((a) => a.closest("tr").textContent);
  assert.match(rowText, /Mühlenweg 3/);
  assert.match(rowText, /B3 Lagerhalle/);
  assert.match(rowText, /läuft/);

  await row.click();
  await waitForText(page, "Lage erkundet, Ölspur");
  assert.match(await page.$eval("#titel", (h) => h.textContent), /Mühlenweg 3/);

  // Logged at the station: on the page.
  await station.enter("Wasser marsch");
  await waitForText(page, "Wasser marsch");

  // The server away: the page says so; what the station logs meanwhile comes when the
  // server is back.
  pg("stop");
  await page.waitForFunction(() => !document.getElementById("zustand").hidden, { timeout: Patience });
  assert.match(await page.$eval("#zustand", (p) => p.textContent), /Verbindung unterbrochen …/);
  const during = station.enter("Zweiter Trupp unter Atemschutz vor");
  await new Promise((r) => setTimeout(r, 1000));
  pg("start");
  await during;
  const pieces = await station.enter("Feuer aus");
  await page.waitForFunction((n) => document.body.dataset.letzter === n, { timeout: Patience }, String(pieces));
  await page.waitForFunction(() => document.getElementById("zustand").hidden, { timeout: Patience });

  // Every entry once, in order: the window's text, piece by piece as the server numbers them.
  const log = await station.log();
  const now = await shown(page);
  assert.equal(now.text, log.replace(/\u2028/g, "\n").replace(/\n$/, ""));
  // Pieces that only end a paragraph have no text of their own to carry their number.
  assert.ok(now.seqs.every((s, i) => i === 0 || s > now.seqs[i - 1]), String(now.seqs));
  assert.equal(now.broken, false);

  if (process.env.FUNK_SCREENSHOT_DIR) {
    fs.mkdirSync(process.env.FUNK_SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(process.env.FUNK_SCREENSHOT_DIR, "anzeige.png") });
  }

  // Without the key, with a wrong one: refused, and not a word of the log.
  const words = ["Ölspur", "Wasser marsch", "Feuer aus", "Mühlenweg"];
  const wrong = "0".repeat(viewer.key.length);
  for (const [what, headers, p] of [
    ["ohne Schlüssel", {}, "/strom/" + station.number],
    ["ohne Schlüssel", {}, "/einsaetze"],
    ["ohne Schlüssel", {}, "/"],
    ["falsches Cookie", { Cookie: "funkprotokoll_anzeige=" + wrong }, "/strom/" + station.number],
    ["falscher Schlüssel", {}, "/?schluessel=" + wrong],
    ["Schlüssel mit Rest", {}, "/?schluessel=" + viewer.key + "0"],
  ]) {
    const answer = await request(viewer.base, p, { headers });
    assert.equal(answer.status, 403, what + " " + p);
    for (const w of words) assert.ok(!answer.body.includes(w), what + ": " + w);
    assert.equal(answer.headers["set-cookie"], undefined, what);
  }
  // The cookie as the page got it: HttpOnly, SameSite=Strict, Secure.
  const [jar] = (await page.cookies()).filter((c) => c.name === "funkprotokoll_anzeige");
  assert.ok(jar.httpOnly && jar.secure && jar.sameSite === "Strict", JSON.stringify(jar));
  const other = await (await browser.createBrowserContext()).newPage();
  const refused = await other.goto(viewer.base + "/#einsatz-" + station.number);
  assert.equal(refused.status(), 403);

  // Only reading: a POST with the right cookie is refused.
  const cookie = { Cookie: "funkprotokoll_anzeige=" + viewer.key };
  for (const method of ["POST", "PUT", "DELETE"]) {
    const answer = await request(viewer.base, "/einsaetze", { method, headers: cookie });
    assert.equal(answer.status, 405, method);
    assert.equal(answer.headers.allow, "GET");
  }
  const list = await request(viewer.base, "/einsaetze", { headers: cookie });
  assert.equal(list.status, 200);
  assert.match(list.headers["content-security-policy"], /default-src 'self'/);
});
