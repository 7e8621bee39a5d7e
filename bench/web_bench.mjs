// The web page's rows of ./bench.sh (rows 9): what the page costs a
// browser, against a bare page in the same browser and run.
//
//   node bench/web_bench.mjs OUT_WEB_DIR [--quick]
//
// In each of Debian's headless Chromium and Firefox ESR (driven as in the
// web tests, tests/web/browsers.mjs): the CPU of every process of the
// browser (the sum of each thread's run time from
// /proc/<pid>/task/*/schedstat, the browser's whole process tree) over a
// window after a settle, for
//   bare     a page that only draws one 50x50 rectangle on a 640x480 canvas
//            at each animation frame (its colour changing, so every frame
//            is painted): what any page animating at the display's rate
//            costs this browser;
//   bare with keys  the same page while the walk's keys are pressed on it
//            (which it ignores): what delivering them costs the browser,
//            shown beside the walking row (its aim stays against the bare
//            page);
//   idle     the game standing;
//   walking  the game with the right and the left arrow held in turn, half
//            a second each;
//   paused   the game in front with the canvas not holding the keys (the
//            inactive wait).
// Each has a tab of its own, loaded once and warmed up (the browser keeps
// compiling a page's hot WebAssembly on background threads for several
// seconds after it starts: that is start-up, not what the page costs
// running). Then, for a few rounds, each tab in turn is brought to the
// front (the other two hidden, which stops their animation frames),
// settles and is measured, so a drift of the machine's speed falls on all
// alike; each figure is the median of its rounds, the lowest and highest
// beside it. Also the time from navigation to the first frame shown
// (median of the game's tabs) and the page's size gzipped. Prints rows of
// bench.sh's table, with the load average at the start and end.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import { serve } from "../tools/serve-web.mjs";
import { kBrowserNames, launchBrowser, preparePage } from "../tests/web/browsers.mjs";
import { watchFrames } from "../tests/web/page_frames.mjs";

const args = process.argv.slice(2);
const webDir = args.find((a) => !a.startsWith("--"));
if (!webDir) {
  console.error("usage: web_bench.mjs OUT_WEB_DIR [--quick]");
  process.exit(2);
}
const quick = args.includes("--quick");
const kRounds = quick ? 1 : 5;
const kWarmUpMs = quick ? 3000 : 12000;
const kSettleMs = quick ? 500 : 1500;
const kWindowMs = quick ? 2000 : 5000;

const kBarePage = `<!doctype html><meta charset="utf-8"><title>bare</title>
<body style="margin:0;background:#202020"><canvas id="canvas" width="640" height="480"></canvas>
<script>
  var ctx = document.getElementById("canvas").getContext("2d");
  var n = 0;
  function frame() {
    n++;
    ctx.fillStyle = "rgb(" + (n & 255) + ",0,0)";
    ctx.fillRect(100, 100, 50, 50);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
</script>`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const loadAverage = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// Every process under `root` (itself included), from /proc's parent links.
function processTree(root) {
  const children = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  const stack = [root];
  while (stack.length > 0) {
    const pid = stack.pop();
    tree.push(pid);
    stack.push(...(children.get(pid) || []));
  }
  return tree;
}

// Run time so far, in ns, of every thread of every process in `pids`, by
// thread (a thread gone by the second reading counts nothing; one new
// counts all it ran).
function runTimes(pids) {
  const times = new Map();
  for (const pid of pids) {
    let tasks;
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;  // process gone
    }
    for (const task of tasks) {
      try {
        times.set(`${pid}/${task}`, Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]));
      } catch {
        // thread gone
      }
    }
  }
  return times;
}

// The browser's CPU, as a share of one core, over `ms` while `during` runs.
async function cpuShare(browser, ms, during = async () => {}) {
  const pids = processTree(browser.process().pid);
  const before = runTimes(pids);
  const start = process.hrtime.bigint();
  await during(ms);
  const after = runTimes(processTree(browser.process().pid));
  const wallNs = Number(process.hrtime.bigint() - start);
  let used = 0;
  for (const [task, t] of after) used += t - (before.get(task) ?? 0);
  return (100 * used) / wallNs;
}

// Walks the player for `ms`: the right and the left arrow held in turn.
async function walk(page, ms) {
  const end = Date.now() + ms;
  for (let i = 0; Date.now() < end; ++i) {
    const key = i % 2 === 0 ? "ArrowRight" : "ArrowLeft";
    await page.keyboard.down(key);
    await sleep(Math.min(500, Math.max(0, end - Date.now())));
    await page.keyboard.up(key);
  }
}

const playing = async (page) => (await page.$eval("#status", (e) => e.textContent)) === "Playing.";

// A tab of its own for `state`, loaded; for the game, the time from
// navigation to its first frame shown.
async function openTab(browser, browserName, url, state) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(watchFrames, false);
  await preparePage(page, browserName);
  await page.goto(url);
  if (state === "bare") return { page, firstShown: null };
  await page.waitForFunction(() => window.__frames.count >= 2, { timeout: 20000, polling: 50 });
  if (!(await playing(page))) throw new Error(`${browserName}: the game is not playing`);
  return { page, firstShown: await page.evaluate(() => window.__frames.firstShown) };
}

// `state`'s tab brought to the front, settled, and the browser's CPU over
// the window.
async function measure(browser, browserName, tab, state, settleMs, windowMs) {
  await preparePage(tab.page, browserName);
  await tab.page.bringToFront();
  if (state === "paused") {
    await tab.page.evaluate(() => document.getElementById("canvas").blur());
  } else if (state !== "bare" && state !== "bareKeys") {
    await tab.page.focus("#canvas");
  }
  await sleep(settleMs);
  const walked = state === "walking" || state === "bareKeys";
  const share = await cpuShare(browser, windowMs, walked ? (ms) => walk(tab.page, ms) : sleep);
  if ((state === "idle" || state === "walking") && !(await playing(tab.page))) {
    throw new Error(`${browserName}: the game stopped playing while measured`);
  }
  return share;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (xs) => `${Math.min(...xs).toFixed(2)}-${Math.max(...xs).toFixed(2)}`;

const server = await serve(webDir);
const gameUrl = `http://127.0.0.1:${server.address().port}/`;
const bareUrl = `data:text/html;base64,${Buffer.from(kBarePage).toString("base64")}`;
const kAims = { chromium: { idle: 0.7, walking: 1.5 }, firefox: { idle: 1.0, walking: 3.0 } };

console.log(`Web page: ${kRounds} round(s) of bare, bare with the walk's keys, idle, walking and paused, ${kWarmUpMs / 1000} s warm-up, then ${kSettleMs / 1000} s settle and ${kWindowMs / 1000} s each; load average at the start ${loadAverage()}`);
const rows = [];
let row = 0;
const nextRow = () => `9${"abcdefghij"[row++]}`;
for (const browserName of kBrowserNames) {
  const browser = await launchBrowser(browserName);
  const figures = { bare: [], bareKeys: [], idle: [], walking: [], paused: [], first: [] };
  const kStates = ["bare", "bareKeys", "idle", "walking", "paused"];
  try {
    const tabs = {};
    for (const state of kStates) {
      if (state === "bareKeys") continue;
      tabs[state] = await openTab(browser, browserName, state === "bare" ? bareUrl : gameUrl, state);
      if (tabs[state].firstShown !== null) figures.first.push(tabs[state].firstShown);
    }
    tabs.bareKeys = tabs.bare;
    // Each tab warmed up once (the bare one also serves "bare with keys").
    const warmed = kStates.filter((state) => state !== "bareKeys");
    for (const state of warmed) await measure(browser, browserName, tabs[state], state, 0, kWarmUpMs / warmed.length);
    for (let r = 0; r < kRounds; ++r) {
      for (const state of kStates) figures[state].push(await measure(browser, browserName, tabs[state], state, kSettleMs, kWindowMs));
    }
  } finally {
    await browser.close();
  }
  const bare = median(figures.bare);
  const bareKeys = median(figures.bareKeys);
  for (const state of ["idle", "walking"]) {
    const ours = median(figures[state]);
    const ratio = ours / bare;
    const aim = kAims[browserName][state];
    // Walking beside the bare page given the same keys too.
    const keyed = state === "walking";
    const reference = `bare page: ${bare.toFixed(2)} % (${spread(figures.bare)})` +
      (keyed ? `; with the walk's keys: ${bareKeys.toFixed(2)} % (${spread(figures.bareKeys)})` : "");
    const ratios = `${ratio.toFixed(2)}x` + (keyed ? ` (with the keys: ${(ours / bareKeys).toFixed(2)}x)` : "");
    rows.push(`| ${nextRow()}. Web page in ${browserName}, ${state}: browser CPU (share of one core) | ${ours.toFixed(2)} % (${spread(figures[state])}) | ${reference} | ${ratios} | <= ${aim.toFixed(1)}x | ${ratio <= aim ? "yes" : "no"} |`);
  }
  const paused = median(figures.paused);
  rows.push(`| ${nextRow()}. Web page in ${browserName}, paused (the canvas without the keys): browser CPU | ${paused.toFixed(2)} % (${spread(figures.paused)}) | bare page: ${bare.toFixed(2)} % | ${(paused / bare).toFixed(2)}x | - | - |`);
  const first = median(figures.first);
  rows.push(`| ${nextRow()}. Web page in ${browserName}: navigation to the first frame shown (median) | ${first.toFixed(0)} ms | - | - | < 1000 ms | ${first < 1000 ? "yes" : "no"} |`);
}
let gzipped = 0;
for (const f of ["index.html", "ActionDemo.js", "ActionDemo.wasm", "ActionDemo.data"]) {
  gzipped += zlib.gzipSync(fs.readFileSync(path.join(webDir, f)), { level: 9 }).length;
}
rows.push(`| ${nextRow()}. Web page: size gzipped (the four files) | ${(gzipped / 1048576).toFixed(2)} MiB | - | - | < 2 MiB | ${gzipped < 2 * 1048576 ? "yes" : "no"} |`);
server.close();

console.log("");
console.log("| Row | Ours | Reference (same run) | Ratio | Aim | Met |");
console.log("|---|---|---|---|---|---|");
for (const line of rows) console.log(line);
console.log("");
console.log(`load average at the end ${loadAverage()}`);
