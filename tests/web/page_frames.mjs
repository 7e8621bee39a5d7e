// What the web tests watch on the page (watchFrames), and the helpers that
// read it from the test's own process (framesOf).
import fs from "node:fs";
import path from "node:path";

// What the web tests watch on the page, installed before the page's own
// scripts run (the function below is sent to the browser as its source, so
// it uses nothing from this file).
//
// window.__frames counts the frames the game shows (the kit's presenter
// calls Module.onFrameShown once a frame's changes are on the canvas,
// whether or not anything changed) and the browser's animation frames, and
// keeps copies of frames as they are on the canvas: read back from it, so a
// change the presenter failed to put shows as a wrong frame. It also counts
// the puts on the canvas and the pixels they cover, so a test sees what a
// frame cost, and (with `copies`) the module's memory copies that went out
// to JavaScript. With `animationFrames` false (for the benchmarks: a loop
// of its own would cost the browser a frame of work every refresh) the
// browser's animation frames are not counted, nor the copies.
export function watchFrames(animationFrames = true, copies = animationFrames) {
  const f = {
    count: 0, firstShown: null, keep: 0, kept: [], animationFrames: 0,
    puts: 0, putPixels: 0, wholePuts: 0, then: null, thenAt: -1,
    copiesOut: 0, copiesWatched: false,
  };
  window.__frames = f;
  const tick = () => { f.animationFrames++; requestAnimationFrame(tick); };
  if (animationFrames) requestAnimationFrame(tick);

  // emscripten's memcpy hands a copy of 512 bytes or more to JavaScript
  // (its import _emscripten_memcpy_big, a copyWithin) unless the code was
  // built with WebAssembly's own memory.copy; that import is wrapped, as
  // the page instantiates its module, to count such calls.
  if (copies) {
    const countCopies = (imports) => {
      for (const group of Object.values(imports || {})) {
        for (const [name, fn] of Object.entries(group)) {
          // (The wrapper has no name: a second instantiation with the same
          // imports, the loader's fallback, does not wrap it again.)
          if (typeof fn !== "function" || fn.name !== "_emscripten_memcpy_big") continue;
          group[name] = function () { f.copiesOut++; return fn.apply(this, arguments); };
          f.copiesWatched = true;
        }
      }
    };
    for (const way of ["instantiateStreaming", "instantiate"]) {
      const original = WebAssembly[way];
      if (typeof original !== "function") continue;
      WebAssembly[way] = function (source, imports) {
        countCopies(imports);
        return original.apply(this, arguments);
      };
    }
  }

  const proto = CanvasRenderingContext2D.prototype;
  const put = proto.putImageData;
  proto.putImageData = function (image, dx, dy, x, y, w, h) {
    const result = put.apply(this, arguments);
    f.puts++;
    const area = arguments.length >= 7 ? Math.max(0, w) * Math.max(0, h) : image.width * image.height;
    f.putPixels += area;
    if (area >= this.canvas.width * this.canvas.height) f.wholePuts++;
    return result;
  };
  // The canvas as it is now, as 640x480 RGBA bytes.
  f.read = () => {
    const canvas = document.getElementById("canvas");
    return new Uint8Array(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data.buffer);
  };
  const shown = () => {
    f.count++;
    if (f.firstShown === null) f.firstShown = performance.now();
    if (f.keep > 0) {
      f.keep--;
      f.kept.push(f.read());
      if (f.kept.length === f.thenAt && f.then) f.then();
    }
  };
  // The page sets window.Module in its own script; the hook goes on it then.
  let module;
  Object.defineProperty(window, "Module", {
    configurable: true,
    get: () => module,
    set: (m) => {
      module = m;
      if (m && typeof m === "object") m.onFrameShown = shown;
    },
  });
  // Frames leave the page one at a time, as base64.
  f.encode = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  f.take = (i) => f.encode(f.kept[i]);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Frame helpers for one page (which watchFrames watches), in the test's
// own process; steps are saved in `runDir` as <prefix><step>_NNN.rgba.
export function framesOf(page, runDir, prefix = "") {
  const h = {};
  h.frameCount = () => page.evaluate(() => window.__frames.count);
  h.waitFrames = async (n, what, timeout = 10000) => {
    await page.waitForFunction((n) => window.__frames.count >= n, { timeout, polling: "raf" }, n)
      .catch(() => { throw new Error(`${what}: no frame ${n} within ${timeout} ms`); });
  };
  // Keeps the next `n` frames; waitKept resolves when they are all in.
  h.keepFrames = (n) => page.evaluate((n) => { window.__frames.kept = []; window.__frames.keep = n; }, n);
  h.waitKept = (n) => page.waitForFunction((n) => window.__frames.kept.length >= n, { timeout: 10000, polling: "raf" }, n);
  h.saveKept = async (step, n) => {
    await h.waitKept(n);
    for (let i = 0; i < n; ++i) {
      const frame = await page.evaluate((i) => window.__frames.take(i), i);
      fs.writeFileSync(path.join(runDir, `${prefix}${step}_${String(i).padStart(3, "0")}.rgba`), Buffer.from(frame, "base64"));
    }
  };
  // The canvas as it is now.
  h.saveNow = async (name) => {
    const now = await page.evaluate(() => window.__frames.encode(window.__frames.read()));
    fs.writeFileSync(path.join(runDir, `${prefix}${name}.rgba`), Buffer.from(now, "base64"));
  };
  // The first frame shown from now on, saved as `name`.
  h.saveNext = async (name, what) => {
    await h.keepFrames(1);
    return async () => {
      await h.waitKept(1).catch(() => { throw new Error(`${what}: no frame shown`); });
      const frame = await page.evaluate(() => window.__frames.take(0));
      fs.writeFileSync(path.join(runDir, `${prefix}${name}.rgba`), Buffer.from(frame, "base64"));
    };
  };
  h.counts = () => page.evaluate(() => {
    const f = window.__frames;
    return {
      frames: f.count, animationFrames: f.animationFrames, puts: f.puts, putPixels: f.putPixels, wholePuts: f.wholePuts,
      copiesOut: f.copiesOut, copiesWatched: f.copiesWatched,
    };
  });
  // Walk, jump and throw, each started by `press` and ended by `release`
  // (keys or touches), their frames saved for web_run_check. Returns what
  // the walk cost: frames shown, the browser's animation frames, the puts
  // on the canvas with the pixels they covered, and the memory copies that
  // went out to JavaScript (copiesWatched: whether they were counted).
  h.walkJumpThrow = async (press, release) => {
    // (20 frames kept, and the counts read as the keeping starts: a busy
    // machine may take a few frames to pass the press on.)
    const before = await page.evaluate((n) => {
      const f = window.__frames;
      f.kept = [];
      f.keep = n;
      return { frames: f.count, animationFrames: f.animationFrames, puts: f.puts, putPixels: f.putPixels, copiesOut: f.copiesOut };
    }, 20);
    await press("ArrowRight");
    await h.waitKept(20);
    const after = await h.counts();
    await release("ArrowRight");
    await h.saveKept("walk", 20);

    // C: a jump (C let go at once; the jump goes on by itself).
    await h.keepFrames(24);
    await press("KeyC");
    await h.waitKept(6);
    await release("KeyC");
    await h.saveKept("jump", 24);
    await sleep(2300);  // the jump lasts 120 frames

    // X: the square flies left from the player. (12 frames: a touch may take
    // a frame or two longer to arrive than a key.)
    await h.keepFrames(12);
    await press("KeyX");
    await h.waitKept(4);
    await release("KeyX");
    await h.waitKept(12);
    const cost = { copiesWatched: after.copiesWatched };
    for (const k of Object.keys(before)) cost[k] = after[k] - before[k];
    return cost;
  };
  return h;
}
