// Opens a trace page in headless Chromium and prints, as one JSON object,
// what the browser shows: the rule nodes drawn (with their attributes and
// whether they are visible and open), the furthest failure's box, the text
// marked after clicking a node, and what hovering a character lists.
//
//   node check.js PAGE [--click RULE:FROM] [--hover INDEX,…] [--screenshot PNG] [--size WxH]
//
// --click clicks the first call of RULE at byte FROM; --hover points in
// turn at the characters at those UTF-16 indices (separated by commas) of
// the shown text, or at the bytes at those offsets of a hex dump.
//
// The browser is the system's (`/usr/bin/chromium`, or CHROMIUM).
"use strict";
const path = require("path");
const puppeteer = require("puppeteer-core");

function arg(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

(async () => {
  const page_path = path.resolve(process.argv[2]);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
  const errors = [];
  const requests = [];
  try {
    const page = await browser.newPage();
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("request", (r) => { if (!r.url().startsWith("file:")) requests.push(r.url()); });
    const [width, height] = (arg("--size") || "1200x640").split("x").map(Number);
    await page.setViewport({ width, height });
    await page.goto("file://" + page_path, { waitUntil: "load" });
    const result = { errors, requests };
    result.nodes = await page.$$eval(".node", (els) =>
      els.map((el) => ({
        rule: el.dataset.rule,
        from: +el.dataset.from,
        to: +el.dataset.to,
        ok: el.dataset.ok,
        furthest: el.hasAttribute("data-furthest"),
        open: el.classList.contains("open"),
        visible: el.offsetParent !== null,
        level: (() => { let n = 0; for (let p = el.parentElement.closest(".node"); p; p = p.parentElement.closest(".node")) n++; return n; })(),
      }))
    );
    result.furthest = await page.$eval("#furthest", (el) => ({ shown: !el.hidden, text: el.textContent, furthest: el.hasAttribute("data-furthest") }));
    result.hex = await page.$$eval("#hex", (els) => (els.length ? els[0].textContent.split("\n")[0] : null));
    const click = arg("--click");
    if (click) {
      const [rule, from] = click.split(":");
      await page.click(`.node[data-rule="${rule}"][data-from="${from}"] > .row .name`);
      result.clicked = await page.evaluate(() => ({
        selected: document.querySelector(".node.selected").dataset.rule,
        sel: [...document.querySelectorAll("#source mark.sel")].map((m) => m.textContent).join(""),
        rew: [...document.querySelectorAll("#source mark.rew")].map((m) => m.textContent).join(""),
      }));
    }
    const hover = arg("--hover");
    if (hover !== undefined) {
      result.hover = [];
      for (const index of hover.split(",").map(Number)) {
        // The middle of the character at that UTF-16 index of the text, or
        // of the hex cell of that byte (rows of 16 cells after an offset of
        // eight digits and two blanks, one more blank after the eighth).
        const point = await page.evaluate((index) => {
          const hex = document.querySelector("#hex");
          const pre = hex || document.querySelector("#text");
          let at = index;
          if (hex) {
            const row = hex.textContent.indexOf("\n") + 1;
            const k = index % 16;
            at = Math.floor(index / 16) * row + 10 + 3 * k + (k >= 8 ? 1 : 0);
          }
          const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
          let seen = 0;
          for (let t = walker.nextNode(); t; t = walker.nextNode()) {
            if (at < seen + t.length) {
              const r = document.createRange();
              r.setStart(t, at - seen);
              r.setEnd(t, at - seen + 1);
              const box = r.getBoundingClientRect();
              return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
            }
            seen += t.length;
          }
          return null;
        }, index);
        if (!point) throw new Error("no character " + index);
        await page.evaluate(() => { delete document.getElementById("status").dataset.offset; });
        await page.mouse.move(point.x, point.y);
        await page.waitForFunction(() => document.getElementById("status").dataset.offset !== undefined, { timeout: 2000 });
        result.hover.push(await page.$eval("#status", (el) => el.textContent));
      }
    }
    const shot = arg("--screenshot");
    if (shot) await page.screenshot({ path: shot });
    process.stdout.write(JSON.stringify(result) + "\n");
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
