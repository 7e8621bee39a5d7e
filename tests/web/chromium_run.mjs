// Debian's headless Chromium on the web page served from a folder, for the
// web tests: a fresh profile, one page, what its console says, and a tally
// of checks that ends the run.
//
//   const run = await openPage(webDir, "name");
//   run.check(ok, "what");          // prints ok/FAIL, remembers failures
//   process.exit(await run.finish("name run"));
import { chromium } from "playwright-core";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { serve } from "../../tools/serve-web.mjs";

// Debian's Chromium, headless, on a fresh profile of its own (removed by the
// caller with fs.rmSync once the context is closed). The background
// networking flags keep it from reaching out to hosts this machine cannot
// reach.
export async function launchChromium(name) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `actiondemo-${name}-`));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 800, height: 640 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return { context, profile };
}

export async function openPage(webDir, name) {
  const server = await serve(webDir);
  const { context, profile } = await launchChromium(name);
  const page = context.pages()[0] || (await context.newPage());
  const run = {
    server, page, url: `http://127.0.0.1:${server.address().port}/`,
    consoleLines: [], errors: [], failures: [],
    check(ok, what) {
      console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
      if (!ok) run.failures.push(what);
    },
    // Checks the console stayed free of errors, closes everything and
    // returns the exit code.
    async finish(label) {
      if (run.failures.length > 0) {
        console.log("--- the page's console, last lines:");
        for (const line of run.consoleLines.slice(-40)) console.log(line);
      }
      run.check(run.errors.length === 0, `no error in the browser console${run.errors.length ? ": " + run.errors.join("; ") : ""}`);
      await context.close();
      server.close();
      fs.rmSync(profile, { recursive: true, force: true });
      console.log(`${run.failures.length === 0 ? `${label} passed` : `${label} FAILED: ` + run.failures.join("; ")}`);
      return run.failures.length === 0 ? 0 : 1;
    },
  };
  page.on("console", (m) => {
    run.consoleLines.push(m.text());
    if (m.type() === "error") run.errors.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => run.errors.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => run.errors.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) run.errors.push(`HTTP ${r.status()}: ${r.url()}`); });
  return run;
}
