// The live show off the page's thread: the program, the player, the chip and the virtual PC
// (snowfall-intro.wasm) run here. The run hands this thread back at every sleep of its
// pacing core; it is woken at each display refresh (this thread's animation frames, or the
// page's), when the newest complete picture goes to the screen, and whenever its sound would
// run low. The chip's samples go straight to the audio worklet through a port of their own,
// and the worklet's counts of what it has played come back the same way: that is the show's
// clock. "Watch again" is a new instance of the module here, its program loaded afresh.
'use strict';
importScripts('snowfall-intro.js', 'worklet-feed.js');

let run = null;  // the show: its module instance and where its run stands
let module = null;  // the compiled module, from the page

// While the page is hidden the worklet holds its queue, and nothing is played.
const sound = new WorkletFeed();

function parked(untilMs, wakeUp) {
  run.parked = wakeUp;
  const delay = untilMs - performance.now();
  if (delay < 1e6 && !view.hidden) run.timer = setTimeout(() => wake(false), Math.max(0, delay));
}

function wake(refresh) {
  if (!run.parked) return;
  clearTimeout(run.timer);
  const wakeUp = run.parked;
  run.parked = null;
  if (refresh) run.M._snow_live_refresh();
  wakeUp();  // runs until the run sleeps again, or ends
  postSamples();
}

// The samples rendered since the last wake go to the worklet (and are dropped when the page
// has no sound at all).
function postSamples() {
  const M = run.M;
  const n = M._snow_live_sample_count();
  if (!n || !run.began) return;
  if (sound.port) sound.post(new Int16Array(M.HEAP16.buffer, M._snow_live_samples(), n).slice());
  M._snow_live_samples_taken();
}

// --- The picture ------------------------------------------------------------------------

// The newest picture goes blown up by whole pixels to just cover the place the page shows it
// in (`view.fit`, device pixels), as an image that goes onto the canvas as it is: onto the
// page's canvas itself where the page could hand it here (its thread is then not involved),
// else to the page. Where no such image can be made here, the page gets the RGBA to draw.
const view = {fit: {w: 320, h: 240}, bitmaps: false, screen: null, last: null, hidden: false,
              painting: Promise.resolve()};

function figures() {
  const M = run.M;
  return {pass: M._snow_live_pass(), aheadMs: run.began && !run.ended ? M._snow_live_ahead_ms() : 0};
}

function postPicture(force) {
  const M = run.M;
  const width = M._snow_live_picture(force ? 1 : 0);
  if (!width) {
    if (!run.ended) postMessage({figures: figures()});
    return;
  }
  const height = width === 320 ? 200 : 400;
  const rgba = new Uint8ClampedArray(M.HEAPU8.buffer, M._snow_live_picture_data(), width * height * 4).slice();
  view.last = {rgba, width, height, pass: M._snow_live_shown_pass()};
  paint(view.last, figures());
}

function paint(picture, shown) {
  const {rgba, width, height, pass} = picture;
  if (!view.bitmaps) {
    postMessage({picture: {rgba: rgba.slice(), width, height, pass}, figures: shown});
    return;
  }
  const sx = Math.max(1, Math.ceil(view.fit.w / width - 1e-9));
  const sy = Math.max(1, Math.ceil(view.fit.h / height - 1e-9));
  // One at a time, so that the pictures reach the screen in order.
  view.painting = view.painting
    .then(() => createImageBitmap(new ImageData(rgba, width, height),
                                  {resizeWidth: width * sx, resizeHeight: height * sy, resizeQuality: 'pixelated'}))
    .then((bitmap) => {
      if (!view.screen) {
        postMessage({picture: {bitmap, width, height, pass}, figures: shown}, [bitmap]);
        return;
      }
      const canvas = view.screen.canvas;
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height)
        canvas.width = bitmap.width, canvas.height = bitmap.height;
      view.screen.transferFromImageBitmap(bitmap);
      postMessage({shown: {pass}, figures: shown});
    });
}

// --- Keys and refreshes -----------------------------------------------------------------

// Keys wait here and go to the show one a refresh: the program takes one a pass, so a burst
// (a held key's repeats, a hand on the keyboard) never piles up behind it. The wait is short:
// past a few keys, new presses (and their releases) are let go; Esc goes at once, before
// whatever still waits.
const ESC = 41;
const KEYS_WAITING_MAX = 8;
const keys = [];
const dropped = new Set();

function queueKey(usage, pressed, mods, repeat) {
  if (usage === ESC && pressed) {
    keys.length = 0;
    dropped.clear();
    run.M._snow_live_key(usage, 1, mods);
    return;
  }
  if (pressed && (keys.length >= KEYS_WAITING_MAX || (repeat && keys.length))) {
    dropped.add(usage);
    return;
  }
  if (!pressed && dropped.delete(usage)) return;
  keys.push([usage, pressed, mods]);
}

// A display refresh: the next waiting key, the run topped up, and the newest picture to the
// screen. Where this thread has animation frames of its own it takes them (the page's thread
// is then not woken at all); elsewhere the page asks at its own.
const ownFrames = typeof requestAnimationFrame === 'function';

function refresh() {
  if (!run || run.ended || view.hidden || !run.began) return;
  const key = keys.shift();
  if (key) run.M._snow_live_key(...key);
  wake(true);
  postPicture(false);
}

function frame(show) {
  if (show !== run || show.ended) return;
  requestAnimationFrame(() => frame(show));
  refresh();
}

// --- A show -----------------------------------------------------------------------------

// A new instance of the module; its run goes as far as pass 1's picture and waits there for
// the page's word.
async function load() {
  if (run) clearInterval(run.blink);
  const show = {M: null, parked: null, timer: 0, began: false, ended: false, blink: 0};
  run = show;
  keys.length = 0;
  dropped.clear();
  Object.assign(sound, {port: null, posted: 0, taken: 0, at: 0});
  show.M = await SnowfallIntro({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((i) => receive(i));
      return {};
    },
    snowParked: parked,
    snowSound: sound.clock,
    snowSoundLost: (why) => postMessage({soundLost: why}),
  });
  show.M.ccall('snow_live_run', 'number', ['number'], [1], {async: true}).then((code) => finish(show, code));
  postPicture(true);
}

// The show begins: with the worklet's port, or silent on the wall clock.
function begin(port) {
  run.began = true;
  if (port) {
    sound.attach(port);
  } else {
    run.M._snow_live_silent();
  }
  run.M._snow_live_begin();
  wake(false);
  if (ownFrames) frame(run);
}

// After the end the end screen stays, its cursor blinking (every 16 of the VGA's frames, a
// little under a quarter of a second): looked at often enough to follow it.
const BLINK_LOOK_MS = 25;

function finish(show, code) {
  if (show !== run) return;
  show.ended = true;
  postSamples();
  sound.end();
  postPicture(true);
  postMessage({ended: code});
  show.blink = setInterval(() => {
    if (!view.hidden) postPicture(false);
  }, BLINK_LOOK_MS);
}

const handlers = {
  // The compiled module (compiled once by the page), how the picture may go, and the page's
  // canvas where the page could hand it over.
  async open({compiled, bitmaps, canvas}) {
    module = compiled;
    view.bitmaps = bitmaps && typeof createImageBitmap === 'function';
    if (canvas && view.bitmaps) view.screen = canvas.getContext('bitmaprenderer');
    await load();
    postMessage({ready: {ownFrames, canvas: !!view.screen}});
  },
  begin({port}) {
    begin(port);
  },
  // The same show again from the start, at once (the page has its sound already).
  async again({port}) {
    await load();
    begin(port);
  },
  refresh,
  key([usage, pressed, mods, repeat]) {
    if (run && run.began && !run.ended) queueKey(usage, pressed, mods, repeat);
  },
  end() {
    if (run && run.began && !run.ended) run.M._snow_live_end();
  },
  // The page's place for the picture changed: the picture again, at its new size.
  fit(fit) {
    view.fit = fit;
    if (view.last && run && run.M) paint(view.last, figures());
  },
  // A hidden page holds the show (the worklet holds its queue at once); shown again, it goes
  // on from where it stood.
  hidden(hidden) {
    view.hidden = hidden;
    sound.hold(hidden, false);
    if (!run) return;
    if (hidden) clearTimeout(run.timer);
    else wake(false);
  },
};

// A failure here (the module not loading) is the page's to tell: an exception in an async
// handler would reach nobody.
onmessage = async (e) => {
  try {
    for (const [name, value] of Object.entries(e.data)) await handlers[name](value);
  } catch (err) {
    postMessage({failed: String(err && err.message || err)});
  }
};
