// The intro page: the live show on the canvas with its sound, and window.snowfall, the
// scripting interface (docs/web.md). The show's program runs in the WebAssembly module; it
// hands the thread back at every sleep of its pacing core, and this page wakes it at each
// animation frame (and when its sound runs low), draws the newest complete frame and posts
// the new samples to the audio worklet.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const invite = document.getElementById('invite');
  const status = document.getElementById('status');
  const ctx2d = canvas.getContext('2d', {alpha: false});
  const sources = {320: makeSource(320, 200), 720: makeSource(720, 400)};

  function makeSource(w, h) {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d', {alpha: false});
    return {canvas: c, g};
  }

  // One compiled module; every run (the live show, each headless run) gets an instance of it.
  const compiled = WebAssembly.compileStreaming(fetch('snowfall-intro.wasm'));
  function instance(extra) {
    return SnowfallIntro(Object.assign({
      instantiateWasm(imports, receive) {
        compiled.then((m) => WebAssembly.instantiate(m, imports)).then((i) => receive(i));
        return {};
      },
    }, extra));
  }

  // --- The live show ----------------------------------------------------------------------

  const show = {phase: 'waiting', code: null, M: null, parked: null, timer: 0, shownPass: 0,
                width: 0, sound: null};

  // The run sleeps: it is woken at the next animation frame, or at `untilMs` when its sound
  // would run low before that.
  function parked(untilMs, wakeUp) {
    show.parked = wakeUp;
    const delay = untilMs - performance.now();
    if (delay < 1e6 && !document.hidden) show.timer = setTimeout(() => wake(false), Math.max(0, delay));
  }

  function wake(refresh) {
    if (!show.parked) return;
    clearTimeout(show.timer);
    const wakeUp = show.parked;
    show.parked = null;
    if (refresh) show.M._snow_live_refresh();
    wakeUp();  // runs until the run sleeps again, or ends
    postSamples();
  }

  // The samples rendered since the last wake go to the worklet (and are dropped only when the
  // page has no sound at all).
  function postSamples() {
    const M = show.M;
    const n = M._snow_live_sample_count();
    if (!n || show.silent === undefined) return;
    if (show.sound) SnowfallSound.post(show.sound, M, M._snow_live_samples(), n);
    M._snow_live_samples_taken();
  }

  // The picture at whole-pixel scales (sharp), then fitted smoothly to the page (CSS) with
  // the VGA's 4:3 shape, letterboxed.
  function layout() {
    const w = window.innerWidth, h = window.innerHeight;
    const fitW = Math.min(w, h * 4 / 3), fitH = fitW * 3 / 4;
    canvas.style.width = `${fitW}px`;
    canvas.style.height = `${fitH}px`;
    canvas.style.left = `${(w - fitW) / 2}px`;
    canvas.style.top = `${(h - fitH) / 2}px`;
    const dpr = window.devicePixelRatio || 1;
    show.fit = {w: fitW * dpr, h: fitH * dpr};
    if (show.width) paint(show.width);
  }

  function paint(width) {
    const src = sources[width];
    const height = width === 320 ? 200 : 400;
    const sx = Math.max(1, Math.floor(show.fit.w / width));
    const sy = Math.max(1, Math.floor(show.fit.h / height));
    if (canvas.width !== width * sx || canvas.height !== height * sy) {
      canvas.width = width * sx;
      canvas.height = height * sy;
    }
    ctx2d.imageSmoothingEnabled = false;
    ctx2d.drawImage(src.canvas, 0, 0, canvas.width, canvas.height);
    show.width = width;
  }

  function draw(force) {
    const M = show.M;
    const width = M._snow_live_picture(force ? 1 : 0);
    if (!width) return;
    const src = sources[width];
    const height = width === 320 ? 200 : 400;
    // Straight from the module's memory, without a copy (a view made anew: memory can grow).
    const pixels = new Uint8ClampedArray(M.HEAPU8.buffer, M._snow_live_picture_data(), width * height * 4);
    src.g.putImageData(new ImageData(pixels, width, height), 0, 0);
    paint(width);
    show.shownPass = M._snow_live_shown_pass();
  }

  function animate() {
    requestAnimationFrame(animate);
    if (show.phase !== 'show' || document.hidden) return;
    wake(true);
    draw(false);
  }

  async function prepare() {
    show.M = await instance({
      snowParked: parked,
      snowSound: SnowfallSound.clock(() => show.sound),
      snowSoundLost(why) {
        console.warn(`snowfall: ${why}; the show goes on silent`);
      },
    });
    layout();
    // The sound is made ready now (opening it can hold the page's thread for a while) and
    // starts at the visitor's gesture.
    show.soundReady = SnowfallSound.open().catch(() => null);
    // The run goes as far as pass 1's picture and waits there for the visitor.
    show.running = show.M.ccall('snow_live_run', 'number', ['number'], [1], {async: true});
    draw(true);
  }

  async function begin() {
    if (show.phase !== 'waiting' || !show.M || show.starting) return;
    show.starting = true;
    invite.hidden = true;
    try {
      show.sound = await show.soundReady;
      if (show.sound) await show.sound.ctx.resume();
    } catch (e) {
      show.sound = null;
    }
    if (!show.sound) status.textContent = 'No sound in this browser: the show runs silent';
    show.silent = !show.sound;
    if (show.silent) show.M._snow_live_silent();
    show.M._snow_live_begin();
    show.phase = 'show';
    wake(false);
    show.running.then(finish);
  }

  function finish(code) {
    postSamples();
    if (show.sound) show.sound.node.port.postMessage({end: true});
    show.phase = 'end';
    show.code = code;
    draw(true);
    status.textContent = `The show has ended (return code ${code}).`;
  }

  const keyUsages = (() => {
    const u = {Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46,
      BracketLeft: 47, BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53,
      Comma: 54, Period: 55, Slash: 56, CapsLock: 57, PrintScreen: 70, ScrollLock: 71,
      Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77, PageDown: 78,
      ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
      NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88,
      Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101,
      ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227,
      ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231};
    for (let i = 0; i < 26; i++) u[`Key${String.fromCharCode(65 + i)}`] = 4 + i;
    for (let i = 1; i <= 9; i++) u[`Digit${i}`] = 29 + i;
    u.Digit0 = 39;
    for (let i = 1; i <= 12; i++) u[`F${i}`] = 57 + i;
    for (let i = 1; i <= 9; i++) u[`Numpad${i}`] = 88 + i;
    return u;
  })();

  function onKey(e) {
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (e.type === 'keydown' && !e.repeat) toggleFullscreen();
      return;
    }
    if (show.phase === 'waiting') {
      if (e.type === 'keydown') begin();
      return;
    }
    const usage = keyUsages[e.code];
    if (show.phase !== 'show' || usage === undefined || e.code === 'F12') return;
    e.preventDefault();
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                 (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
    show.M._snow_live_key(usage, e.type === 'keydown' ? 1 : 0, mods);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  // A hidden page holds the show and its sound; it goes on where it stood.
  document.addEventListener('visibilitychange', () => {
    if (show.phase !== 'show') return;
    // The worklet holds its queue at once (the context stops only a little later), so the
    // sound goes on from the very sample where it stopped.
    if (document.hidden) {
      clearTimeout(show.timer);
      if (show.sound) {
        show.sound.node.port.postMessage({hold: true});
        show.sound.ctx.suspend();
      }
    } else if (show.sound) {
      show.sound.ctx.resume();
      show.sound.node.port.postMessage({hold: false});
    }
  });

  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  window.addEventListener('resize', layout);
  stage.addEventListener('click', begin);
  stage.addEventListener('dblclick', toggleFullscreen);
  document.getElementById('fullscreen').addEventListener('click', (e) => {
    e.stopPropagation();
    toggleFullscreen();
  });
  requestAnimationFrame(animate);

  // --- The scripting interface ------------------------------------------------------------

  // A dumped frame: its 64,000 indices and 768 DAC bytes, held in the worker's module and
  // again in the result. Past about 1 GiB of them a browser may kill the page's process
  // rather than fail the allocation, so larger requests are refused up front.
  const FRAME_BYTES = 64000 + 768;
  const KEPT_FRAMES_MAX = Math.floor(2 ** 30 / FRAME_BYTES);
  const HEADLESS_OPTIONS = new Set(['frames', 'dumpFrames', 'keys', 'audio', 'signal']);

  // A dense copy of an array option, each element checked: a sparse array's holes would
  // otherwise be skipped by the checks and read as nothing on the module's side.
  function listOption(value, name, check) {
    if (!Array.isArray(value)) throw new TypeError(`snowfall.headless: ${name} must be an array`);
    const out = [];
    for (let i = 0; i < value.length; i++) {
      if (!(i in value)) throw new TypeError(`snowfall.headless: ${name}[${i}] is a hole in a sparse array`);
      out.push(check(value[i], i));
    }
    return out;
  }

  function checkedKeys(keys) {
    return listOption(keys, 'keys', (k, i) => {
      const ok = Array.isArray(k) && k.length === 3 && [0, 1, 2].every((j) => j in k && Number.isInteger(k[j])) &&
                 k[0] >= 1 && k[0] <= 0xFFFFFFFF && k[1] >= 0 && k[1] <= 255 && k[2] >= 0 && k[2] <= 255;
      if (!ok) throw new TypeError(`snowfall.headless: keys[${i}] must be [pass >= 1, scancode 0-255, char 0-255]`);
      return [k[0], k[1], k[2]];
    });
  }

  function checkedOptions(options) {
    if (options === undefined) options = {};
    if (options === null || typeof options !== 'object' || Array.isArray(options))
      throw new TypeError('snowfall.headless: the options must be an object, like {frames: 700}');
    for (const name of Object.keys(options))
      if (!HEADLESS_OPTIONS.has(name))
        throw new TypeError(`snowfall.headless: unknown option ${JSON.stringify(name)} (known: ${[...HEADLESS_OPTIONS].join(', ')})`);
    const {frames = 0, dumpFrames = [], keys = [], audio = false, signal} = options;
    if (!Number.isInteger(frames) || frames < 0 || frames > 0xFFFFFFFF)
      throw new TypeError('snowfall.headless: frames must be a whole number >= 0');
    const dumps = listOption(dumpFrames, 'dumpFrames', (p) => {
      if (!Number.isInteger(p) || p < 1 || p > 0xFFFFFFFF)
        throw new TypeError('snowfall.headless: dumpFrames must be an array of passes >= 1');
      return p;
    });
    // As the native intro: the show ends at pass `frames` at the latest.
    const latest = Math.max(0, ...dumps);
    if (frames && latest > frames)
      throw new TypeError(`snowfall.headless: dumpFrames: pass ${latest} comes after the show ends at pass ${frames} (frames)`);
    const kept = new Set(dumps).size;
    if (kept > KEPT_FRAMES_MAX)
      throw new RangeError(`snowfall.headless: dumpFrames: ${kept} frames of ${FRAME_BYTES} bytes are more than the ${KEPT_FRAMES_MAX} a call may keep; split the run`);
    const script = checkedKeys(keys);
    if (frames === 0 && !script.some((k) => k[1] === 0x01))
      throw new TypeError('snowfall.headless: without frames, keys must hold an Esc (scancode 1) to end the show');
    if (typeof audio !== 'boolean') throw new TypeError('snowfall.headless: audio must be true or false');
    if (signal !== undefined && !(signal instanceof AbortSignal))
      throw new TypeError('snowfall.headless: signal must be an AbortSignal');
    return {run: {frames, dumpFrames: dumps, keys: script, audio}, signal};
  }

  // Each call has a worker of its own, ended when the call settles: with the result, with
  // the run's failure, or when its signal aborts it.
  async function headless(options) {
    const {run, signal} = checkedOptions(options);
    if (signal) signal.throwIfAborted();
    const worker = new Worker('headless-worker.js');
    return new Promise((resolve, reject) => {
      const settle = (how, value) => {
        worker.terminate();
        if (signal) signal.removeEventListener('abort', aborted);
        how(value);
      };
      const aborted = () => settle(reject, signal.reason);
      if (signal) signal.addEventListener('abort', aborted);
      worker.onmessage = (e) => {
        if (e.data.error) settle(reject, new Error(`snowfall.headless: ${e.data.error}`));
        else settle(resolve, e.data.result);
      };
      worker.onmessageerror = () => settle(reject, new Error('snowfall.headless: the result could not be handed over'));
      worker.onerror = (e) => {
        e.preventDefault();
        settle(reject, new Error(`snowfall.headless: the worker failed (${e.message || 'it did not load'})`));
      };
      worker.postMessage(run);
    });
  }

  function state() {
    const pass = show.M && show.phase !== 'waiting' ? show.M._snow_live_pass() : (show.M ? 1 : 0);
    return {phase: show.phase, pass, code: show.code};
  }

  // What the page's tests and benchmarks read: the picture on the canvas and its pass, the
  // sound's figures.
  function figures() {
    const s = show.sound;
    return {
      shownPass: show.shownPass,
      aheadMs: show.M && show.phase === 'show' ? show.M._snow_live_ahead_ms() : 0,
      outputLatencyMs: s ? SnowfallSound.latencyMs(s) : 0,
      contextRate: s ? s.ctx.sampleRate : 0,
      underruns: s ? s.underruns : 0,
    };
  }

  window.snowfall = {ready: prepare().then(() => undefined), headless, state, figures};
})();
