// The live view's page: the list of operations, and one operation's log as it grows,
// from the stream of its entries (Server-Sent Events). The browser comes back by itself
// when the stream breaks and tells the server the last entry it has (Last-Event-ID), so
// that each entry is shown once and in order.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const scroller = document.querySelector("main");
  let source = null;
  let listTimer = null;
  let retry = null;

  function broken(yes) {
    $("zustand").hidden = !yes;
  }

  function cell(row, text) {
    const td = document.createElement("td");
    td.textContent = text;
    row.appendChild(td);
    return td;
  }

  async function showList() {
    $("titel").textContent = "Einsätze";
    $("zurueck").hidden = true;
    $("protokoll").hidden = true;
    $("liste").hidden = false;
    $("folgt").hidden = true;
    try {
      const answer = await fetch("/einsaetze", { credentials: "same-origin" });
      if (!answer.ok) throw new Error(String(answer.status));
      const list = await answer.json();
      broken(false);
      const body = $("einsaetze");
      body.replaceChildren();
      for (const o of list) {
        const row = document.createElement("tr");
        if (!o.laeuft) row.className = "beendet";
        const link = document.createElement("a");
        link.href = "#einsatz-" + o.nummer;
        link.textContent = String(o.nummer);
        cell(row, "").appendChild(link);
        cell(row, o.platz);
        cell(row, o.einsatzort);
        cell(row, o.stichwort);
        cell(row, o.beginn);
        cell(row, String(o.zeilen));
        cell(row, o.laeuft ? "läuft" : "beendet");
        body.appendChild(row);
      }
      $("leer").hidden = list.length > 0;
    } catch (e) {
      broken(true);
    }
    listTimer = setTimeout(showList, 5000);
  }

  function atEnd() {
    return scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 8;
  }

  function showLog(number) {
    $("titel").textContent = "Einsatz " + number;
    $("zurueck").hidden = false;
    $("liste").hidden = true;
    $("protokoll").hidden = false;
    $("folgt").hidden = false;
    const lines = $("zeilen");
    lines.replaceChildren();
    let open = null;
    fetch("/einsaetze", { credentials: "same-origin" })
      .then((a) => (a.ok ? a.json() : []))
      .then((list) => {
        const o = list.find((x) => x.nummer === number);
        if (o) {
          const parts = [o.einsatzort, o.stichwort, o.platz, o.beginn].filter((x) => x);
          $("titel").textContent = "Einsatz " + number + (parts.length ? ": " + parts.join(" · ") : "");
        }
      })
      .catch(() => {});

    let last = 0;
    const connect = () => {
      // A stream the server refused (it could not reach its own server) is not taken up
      // again by the browser: the page asks anew, from the entry after the last it has.
      source = new EventSource("/strom/" + number + (last ? "?ab=" + last : ""));
      source.onopen = () => broken(false);
      source.onerror = () => {
        broken(true);
        if (source.readyState === EventSource.CLOSED) {
          source = null;
          retry = setTimeout(connect, 3000);
        }
      };
      source.addEventListener("zustand", (e) => broken(e.data !== "verbunden"));
      source.onmessage = add;
    };
    const add = (e) => {
      const seq = Number(e.lastEventId);
      if (!(seq > last)) return;
      last = seq;
      document.body.dataset.letzter = String(seq);
      const piece = JSON.parse(e.data);
      const follow = atEnd();
      if (!open) {
        open = document.createElement("p");
        lines.appendChild(open);
      }
      if (piece.t) {
        const span = document.createElement("span");
        span.textContent = piece.t;
        const classes = ["b", "i", "u", "s"].filter((k) => piece[k]);
        if (classes.length) span.className = classes.join(" ");
        span.dataset.seq = e.lastEventId;
        open.appendChild(span);
      }
      if (piece.e) open = null;
      if (follow) scroller.scrollTop = scroller.scrollHeight;
    };
    connect();
  }

  scroller.addEventListener("scroll", () => {
    $("folgt").textContent = atEnd()
      ? "Folgt dem Ende des Protokolls."
      : "Angehalten: zum Weiterfolgen ans Ende rollen.";
  });

  function route() {
    if (source) {
      source.close();
      source = null;
    }
    clearTimeout(listTimer);
    clearTimeout(retry);
    broken(false);
    const m = /^#einsatz-(\d+)$/.exec(location.hash);
    if (m) showLog(Number(m[1]));
    else showList();
  }

  window.addEventListener("hashchange", route);
  route();
})();
