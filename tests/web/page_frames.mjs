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
// frame cost. With `animationFrames` false (for the benchmarks: a loop of
// its own would cost the browser a frame of work every refresh) the
// browser's animation frames are not counted.
export function watchFrames(animationFrames = true) {
  const f = {
    count: 0, firstShown: null, keep: 0, kept: [], animationFrames: 0,
    puts: 0, putPixels: 0, wholePuts: 0, then: null, thenAt: -1,
  };
  window.__frames = f;
  const tick = () => { f.animationFrames++; requestAnimationFrame(tick); };
  if (animationFrames) requestAnimationFrame(tick);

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
