// Plays the web build of the game while another window of the browser is
// brought in front of the page's and taken away again, a thrown square
// flying meanwhile: the page, still shown, loses the window's focus, so the
// game pauses and the status says why and how to resume; with its window
// in front again the game goes on from where it stopped. The canvas before
// and the first frame after go to RUN_DIR as window_before.rgba and
// window_after.rgba, for tests/web/web_run_check.cpp.
//
//   node tests/web/window_focus_test.mjs chromium|firefox OUT_WEB_DIR RUN_DIR
//
// Headless Chromium gives each of its windows the focus when it is brought
// to the front and takes it from none, so here Chromium runs headed, on an
// X server of the test's own (Xvfb) with openbox as its window manager,
// which moves the focus from window to window as a desktop does. Headless
// Firefox keeps one window focused at a time, as a desktop does: it runs
// headless.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { serve } from "../../tools/serve-web.mjs";
import { checks, launchBrowser, preparePage, watch } from "./browsers.mjs";
import { framesOf, watchFrames } from "./page_frames.mjs";

const [browserName, webDir, runDir] = process.argv.slice(2);
if (!browserName || !webDir || !runDir) {
  console.error("usage: window_focus_test.mjs chromium|firefox OUT_WEB_DIR RUN_DIR");
  process.exit(2);
}
fs.mkdirSync(runDir, { recursive: true });
const run = checks();
const { check } = run;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// An Xvfb of its own (it picks a free display number and says which) with
// openbox managing it, both ended with this process (setpriv's parent-death
// signal: also when the test itself is killed).
async function startDesktop() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "actiondemo-desktop-"));
  const dying = ["setpriv", "--pdeathsig", "KILL"];
  const xvfb = spawn(dying[0], [...dying.slice(1), "Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "pipe", "ignore"] });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not start within 10 s")), 10000);
    xvfb.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.on("exit", () => reject(new Error("Xvfb ended at its start")));
  });
  const ready = path.join(work, "managing");
  const wm = spawn(dying[0], [...dying.slice(1), "openbox", "--sm-disable", "--startup", `touch ${ready}`],
    { stdio: "ignore", env: { ...process.env, DISPLAY: display, HOME: work } });
  for (let i = 0; i < 100 && !fs.existsSync(ready); ++i) await sleep(100);
  if (!fs.existsSync(ready)) throw new Error("openbox did not start within 10 s");
  return {
    display,
    stop() {
      wm.kill("SIGKILL");
      xvfb.kill("SIGKILL");
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}

const chromium = browserName === "chromium";
const server = await serve(webDir);
const desktop = chromium ? await startDesktop() : null;
const browser = await launchBrowser(browserName, { display: desktop?.display });
const focusOf = (p) => p.evaluate(() => ({
  hidden: document.hidden, focus: document.hasFocus(), activity: document.body.dataset.activity,
  status: document.getElementById("status").textContent,
}));
// Until `p`'s document has (or has not) the focus, for up to 5 s.
const focusBecomes = (p, focused) =>
  p.waitForFunction((focused) => document.hasFocus() === focused, { timeout: 5000, polling: 50 }, focused).catch(() => {});

try {
  const page = await browser.newPage();
  // The other window made now, so that bringing it to the front later is
  // only a change of the focus, quick enough for the square still to fly.
  const other = await browser.newPage({ type: "window" });
  watch(page, run);
  await page.evaluateOnNewDocument(watchFrames);
  await preparePage(page, browserName);
  const frames = framesOf(page, runDir);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.bringToFront();
  await focusBecomes(page, true);
  await page.focus("#canvas");
  await frames.waitFrames(4, "start", 20000);
  const start = await focusOf(page);
  check(start.focus && start.status === "Playing.", `the page in front plays (${JSON.stringify(start)})`);

  // A square thrown, then the other window in front while it flies.
  await page.keyboard.down("KeyX");
  await frames.waitFrames((await frames.frameCount()) + 6, "the throw");
  await page.keyboard.up("KeyX");
  await other.bringToFront();
  await focusBecomes(page, false);
  const away = await focusOf(page);
  check(!away.hidden && !away.focus && (await other.evaluate(() => document.hasFocus())),
    `another window in front: the page is shown and has not the focus, the other window has it (${JSON.stringify(away)})`);
  await sleep(chromium ? 300 : 1200);  // a frame already asked for may still come
  const stopped = await frames.frameCount();
  await sleep(1000);
  const paused = await frames.frameCount();
  check(paused === stopped, `another window in front: no frame shown (${paused - stopped} shown)`);
  const said = await focusOf(page);
  check(said.activity === "window" && /does not have the focus.*Click the picture/.test(said.status),
    `another window in front: the page says the game is paused and how to resume ("${said.status}")`);
  await frames.saveNow("window_before");

  // The page's window brought to the front again, the other closed.
  const next = await frames.saveNext("window_after", "the page's window in front again");
  await page.bringToFront();
  await focusBecomes(page, true);
  const back = await focusOf(page);
  check(!back.hidden && back.focus, `the page's window in front again: it has the focus (${JSON.stringify(back)})`);
  await frames.waitFrames(paused + 1, "the page's window in front again");
  await next();
  check((await focusOf(page)).status === "Playing.", "the page's window in front again: the page says \"Playing.\"");
  await other.close();
} catch (e) {
  check(false, `the run: ${e.message}`);
}
const code = run.finishChecks(`window focus in ${browserName}`);
await browser.close();
server.close();
desktop?.stop();
process.exit(code);
