// funkprotokoll-anzeige's costs, against scripts/pg's server, a real station and
// Debian's Chromium:
//
// 1. From the press of "Eintragen" at a station to the line painted in the browser,
//    against the press to the same line printed by `funkprotokoll-archiv --server
//    folgen` in the same run: the ratio, goal at most 2.
// 2. 64 readers following one operation at 20 entries a second: every reader gets every
//    entry, in order; the view's CPU time added per entry and reader (against one reader
//    at the same rate).
// 3. The view's resident memory over 10,000 entries (4 readers): after the first 1,000
//    and at the end.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");
const support = require(path.join(process.env.FUNK_SOURCE_DIR, "tests/viewer/support.cjs"));
const { startViewer, startStation, launchBrowser, operation, follow, sleep } = support;

const presses = Number(process.argv[2] || 30);
const rateEntries = Number(process.argv[3] || 200);
const memoryEntries = Number(process.argv[4] || 10000);

const now = () => performance.timeOrigin + performance.now();
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n ? (n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2) : NaN;
};

function cpuSeconds(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = f.slice(f.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

function residentMB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(m[1]) / 1024;
}

async function pressToPaint(viewer) {
  const station = await startStation("Bahnhofstraße 1");
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(viewer.url);
    await page.goto(viewer.base + "/#einsatz-" + station.number);
    await page.waitForSelector("#zeilen span");
    // Each text's moment after the frame that shows it.
    await page.evaluate(() => {
      window.painted = [];
      window.paintedAt = (t) => (window.painted.find(([text]) => text.includes(t)) || [])[1];
      new MutationObserver((records) => {
        const texts = [];
        for (const r of records) for (const n of r.addedNodes) texts.push(n.textContent);
        requestAnimationFrame(() =>
          setTimeout(() => {
            const at = performance.timeOrigin + performance.now();
            for (const t of texts) window.painted.push([t, at]);
          }, 0),
        );
      }).observe(document.getElementById("zeilen"), { childList: true, subtree: true });
    });

    const folgen = spawn(process.env.FUNK_ARCHIVE_TOOL, ["--server", "folgen", String(station.number)], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const printed = {};
    readline.createInterface({ input: folgen.stdout }).on("line", (l) => {
      const m = /Messung \d+: Lage unverändert/.exec(l);
      if (m && !(m[0] in printed)) printed[m[0]] = now();
    });
    await sleep(500);

    const toPage = [];
    const toFollow = [];
    for (let i = 1; i <= presses; ++i) {
      const text = `Messung ${i}: Lage unverändert`;
      const { at } = await station.enterTimed(text);
      await page.waitForFunction((t) => window.paintedAt(t) !== undefined, { timeout: 10000 }, text);
      const t0 = Date.now();
      while (!(text in printed) && Date.now() - t0 < 10000) await sleep(5);
      toPage.push((await page.evaluate((t) => window.paintedAt(t), text)) - at);
      toFollow.push(printed[text] - at);
      await sleep(50);
    }
    folgen.kill("SIGTERM");
    const p = median(toPage);
    const f = median(toFollow);
    console.log(
      `  press to line painted in the browser, ${presses} presses: median ${p.toFixed(1)} ms ` +
        `(max ${Math.max(...toPage).toFixed(1)}); press to line printed by folgen: median ${f.toFixed(1)} ms ` +
        `(max ${Math.max(...toFollow).toFixed(1)}); ratio ${(p / f).toFixed(2)} (goal <= 2)`,
    );
    return p / f <= 2;
  } finally {
    await browser.close();
    await station.stop();
  }
}

// `readers` readers following one operation while `entries` entries come at 20 a second.
async function atRate(viewer, readers, entries) {
  const op = operation();
  op.add("Beginn");
  const all = Array.from({ length: readers }, () => follow(viewer, op.number));
  await Promise.all(all.map((r) => r.ready));
  await Promise.all(all.map((r) => r.until(1)));
  const cpu0 = cpuSeconds(viewer.child.pid);
  const start = Date.now();
  for (let i = 1; i <= entries; ++i) {
    op.add(`Eintrag ${i}`);
    const due = start + i * 50;
    const wait = due - Date.now();
    if (wait > 0) await sleep(wait);
  }
  await Promise.all(all.map((r) => r.until(entries + 1)));
  const cpu = cpuSeconds(viewer.child.pid) - cpu0;
  let complete = 0;
  for (const r of all) {
    const ids = r.got.map((e) => e.id);
    if (ids.length === entries + 1 && ids.every((id, i) => id === i + 1)) ++complete;
    r.close();
  }
  // Until the view has let go of them (a stream looks twice a second for its browser).
  await sleep(1500);
  return { cpu, complete };
}

async function main() {
  const viewer = await startViewer();
  let ok = true;
  try {
    console.log("funkprotokoll-anzeige:");
    ok = (await pressToPaint(viewer)) && ok;

    const one = await atRate(viewer, 1, rateEntries);
    const many = await atRate(viewer, 64, rateEntries);
    const added = ((many.cpu - one.cpu) / (rateEntries * 63)) * 1e6;
    console.log(
      `  64 readers, ${rateEntries} entries at 20/s: ${many.complete} of 64 readers got every entry once, in order; ` +
        `CPU of the view ${many.cpu.toFixed(2)} s (1 reader: ${one.cpu.toFixed(2)} s): ` +
        `${added.toFixed(1)} µs added per entry and reader`,
    );
    ok = ok && many.complete === 64 && one.complete === 1;

    const op = operation();
    const readers = Array.from({ length: 4 }, () => follow(viewer, op.number));
    await Promise.all(readers.map((r) => r.ready));
    let written = 0;
    let warm = 0;
    let peak = 0;
    while (written < memoryEntries) {
      const texts = Array.from({ length: 100 }, (_, i) => `Speicher ${written + i + 1}: Einsatzabschnitt Nord`);
      written = op.add(...texts);
      await Promise.all(readers.map((r) => r.until(written)));
      const rss = residentMB(viewer.child.pid);
      peak = Math.max(peak, rss);
      if (written === 1000) warm = rss;
    }
    const end = residentMB(viewer.child.pid);
    const complete = readers.filter((r) => r.got.length === memoryEntries).length;
    for (const r of readers) r.close();
    console.log(
      `  ${memoryEntries} entries, 4 readers (${complete} complete): resident ${warm.toFixed(1)} MB after 1,000, ` +
        `${end.toFixed(1)} MB at the end (peak ${peak.toFixed(1)} MB): growth ${(end - warm).toFixed(1)} MB`,
    );
    ok = ok && complete === 4;
  } finally {
    await viewer.stop();
  }
  process.exit(ok ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
