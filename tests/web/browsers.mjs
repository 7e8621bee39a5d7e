// The two browsers the web tests play the page in, Debian's Chromium and
// Firefox ESR, both headless and driven by puppeteer-core (Chromium over
// the DevTools protocol, Firefox over WebDriver BiDi), with no browser
// downloaded; and a run of checks on one page of one of them.
//
//   const run = await openPage(webDir, "chromium" | "firefox", async (page) => {...});
//   run.check(ok, "what");          // prints ok/FAIL, remembers failures
//   process.exit(await run.finish("name run"));
import puppeteer from "puppeteer-core";

import { serve } from "../../tools/serve-web.mjs";

// Each browser on a fresh profile of its own (puppeteer makes it and
// removes it at close). Chromium's background networking flags keep it from
// reaching out to hosts this machine cannot reach; its sandbox cannot start
// as root.
const kLaunch = {
  chromium: () => ({
    executablePath: "/usr/bin/chromium",
    headless: true,
    defaultViewport: { width: 800, height: 640 },
    args: [...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
           "--disable-gpu", "--disable-quic", "--no-first-run", "--window-size=800,640",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  }),
  firefox: () => ({
    browser: "firefox",
    executablePath: "/usr/bin/firefox-esr",
    headless: true,
    defaultViewport: { width: 800, height: 640 },
    extraPrefsFirefox: {
      "dom.w3c_touch_events.enabled": 1,
      "browser.safebrowsing.malware.enabled": false,
      "browser.safebrowsing.phishing.enabled": false,
      "network.captive-portal-service.enabled": false,
      "app.update.enabled": false,
      // Fullscreen without the browser's own transition.
      "full-screen-api.transition-duration.enter": "0 0",
      "full-screen-api.transition-duration.leave": "0 0",
      "full-screen-api.warning.timeout": 0,
    },
  }),
};
export const kBrowserNames = Object.keys(kLaunch);

// With `display` (":N"), the browser is started headed, its windows on
// that X display, rather than headless.
export async function launchBrowser(name, { display } = {}) {
  if (!kLaunch[name]) throw new Error(`no browser "${name}" (${kBrowserNames.join(", ")})`);
  const options = kLaunch[name]();
  if (display) Object.assign(options, { headless: false, env: { ...process.env, DISPLAY: display } });
  return puppeteer.launch(options);
}

// Gives `page` the browser window's focus: Chromium gives none to a page
// until it is brought to the front; Firefox gives it to every tab made
// after its first.
export async function preparePage(page, browserName) {
  if (browserName === "chromium") await page.bringToFront();
}

// Watches a page's console, errors and failed requests into `run`.
export function watch(page, run) {
  page.on("console", (m) => {
    run.consoleLines.push(m.text());
    if (m.type() === "error") run.errors.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => run.errors.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => run.errors.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) run.errors.push(`HTTP ${r.status()}: ${r.url()}`); });
}

// A tally of checks that ends the run.
export function checks() {
  const run = {
    consoleLines: [], errors: [], failures: [],
    check(ok, what) {
      console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
      if (!ok) run.failures.push(what);
    },
    // Checks the console stayed free of errors; returns the exit code.
    finishChecks(label) {
      if (run.failures.length > 0) {
        console.log("--- the page's console, last lines:");
        for (const line of run.consoleLines.slice(-40)) console.log(line);
      }
      run.check(run.errors.length === 0, `no error in the browser console${run.errors.length ? ": " + run.errors.join("; ") : ""}`);
      console.log(`${run.failures.length === 0 ? `${label} passed` : `${label} FAILED: ` + run.failures.join("; ")}`);
      return run.failures.length === 0 ? 0 : 1;
    },
  };
  return run;
}

// The page served from `webDir` in a fresh browser, `setUp(page)` run on it
// before it loads.
export async function openPage(webDir, browserName, setUp = async () => {}) {
  const server = await serve(webDir);
  const browser = await launchBrowser(browserName);
  // A tab of its own: the browser's first has not the window's focus.
  const page = await browser.newPage();
  const run = checks();
  Object.assign(run, { server, browser, page, url: `http://127.0.0.1:${server.address().port}/` });
  watch(page, run);
  await preparePage(page, browserName);
  await setUp(page);
  run.finish = async (label) => {
    const code = run.finishChecks(label);
    await browser.close();
    server.close();
    return code;
  };
  return run;
}
