// The intro page: the live show on the canvas with its sound and its controls, and
// window.snowfall, the scripting interface (docs/web.md). The show runs in a worker
// (live-worker.js): the program, the chip and the virtual PC are off this thread, which only
// asks for a picture at each animation frame and draws the one that comes back, hands the
// visitor's keys on, and keeps the page's controls. The worker feeds the audio worklet
// directly.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const invite = document.getElementById('invite');
  const status = document.getElementById('status');
  const buttons = {end: document.getElementById('end'), again: document.getElementById('again'),
                   mute: document.getElementById('mute'), fullscreen: document.getElementById('fullscreen')};
  const volumeInput = document.getElementById('volume');
  const touch = window.matchMedia('(pointer: coarse)').matches;
  if (touch)
    invite.textContent = 'Tap to start the show (with sound); hold the picture to end it';

  // Compiled once; every show gets an instance of it in a worker of its own.
  const compiled = WebAssembly.compileStreaming(fetch('snowfall-intro.wasm'));

  // --- The picture ------------------------------------------------------------------------

  // The picture is blown up by whole pixels (each source pixel an exact block) to just cover
  // the place it is shown in, and the browser then fits the canvas to that place smoothly: the
  // smooth step only ever shrinks, as the window's sharp scaler does. The worker does the
  // first step, onto the canvas itself where the page can hand the canvas over (this thread
  // then draws nothing), else into an image that goes onto the canvas as it is; where the
  // browser can do neither, the page draws the worker's RGBA itself.
  const offscreen = canvas.transferControlToOffscreen && typeof OffscreenCanvas === 'function'
    ? canvas.transferControlToOffscreen() : null;
  const bitmaps = offscreen ? null : canvas.getContext('bitmaprenderer');
  const flat = offscreen || bitmaps ? null : flatScreen();

  function flatScreen() {
    const g = canvas.getContext('2d', {alpha: false});
    const source = document.createElement('canvas');
    const sg = source.getContext('2d', {alpha: false});
    return {
      draw(rgba, width, height) {
        if (source.width !== width || source.height !== height) source.width = width, source.height = height;
        sg.putImageData(new ImageData(rgba, width, height), 0, 0);
        const sx = Math.max(1, Math.ceil(view.fit.w / width - 1e-9));
        const sy = Math.max(1, Math.ceil(view.fit.h / height - 1e-9));
        if (canvas.width !== width * sx || canvas.height !== height * sy)
          canvas.width = width * sx, canvas.height = height * sy;
        g.imageSmoothingEnabled = false;
        g.drawImage(source, 0, 0, canvas.width, canvas.height);
      },
    };
  }

  const view = {fit: {w: 320, h: 240}, last: null};

  // The largest 4:3 place in the page (above the controls when the phone is upright).
  function layout() {
    const w = window.innerWidth;
    const portrait = window.innerHeight > w;
    const h = window.innerHeight - (portrait ? document.getElementById('bar').offsetHeight : 0);
    const fitW = Math.min(w, h * 4 / 3), fitH = fitW * 3 / 4;
    canvas.style.width = `${fitW}px`;
    canvas.style.height = `${fitH}px`;
    canvas.style.left = `${(w - fitW) / 2}px`;
    canvas.style.top = `${(h - fitH) / 2}px`;
    invite.style.top = portrait ? `${(h + fitH) / 2 + 16}px` : '';
    const dpr = window.devicePixelRatio || 1;
    view.fit = {w: Math.round(fitW * dpr), h: Math.round(fitH * dpr)};
    if (show.worker) show.worker.postMessage({fit: view.fit});
    if (flat && view.last) flat.draw(view.last.rgba, view.last.width, view.last.height);
  }

  function draw({bitmap, rgba, width, height, pass}) {
    if (bitmap) {
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height)
        canvas.width = bitmap.width, canvas.height = bitmap.height;
      bitmaps.transferFromImageBitmap(bitmap);
    } else {
      view.last = {rgba, width, height};
      flat.draw(rgba, width, height);
    }
    show.shownPass = pass;
  }

  // --- The live show ----------------------------------------------------------------------

  const show = {phase: 'waiting', code: null, worker: null, pass: 0, shownPass: 0, aheadMs: 0,
                sound: null, soundReady: null, starting: false, hidden: document.hidden};

  // The worker of every show; `onReady` once the first stands at pass 1's picture.
  function openWorker(onReady) {
    const worker = new Worker('live-worker.js');
    show.worker = worker;
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.picture) draw(m.picture);
      if (m.shown) show.shownPass = m.shown.pass;
      if (m.figures) ({pass: show.pass, aheadMs: show.aheadMs} = m.figures);
      if (m.soundLost) console.warn(`snowfall: ${m.soundLost}; the show goes on silent`);
      if (m.ready) {
        show.workerFrames = m.ready.ownFrames;
        onReady();
      }
      if ('ended' in m) finish(m.ended);
      if (m.failed) fail(m.failed);
    };
    worker.onerror = (e) => {
      e.preventDefault();
      fail(e.message || 'the show did not load');
    };
    compiled.then((module) => {
      const open = {compiled: module, bitmaps: !!(offscreen || bitmaps), canvas: offscreen};
      worker.postMessage({fit: view.fit, open}, offscreen ? [offscreen] : []);
    }, (e) => fail(e.message));
  }

  function fail(why) {
    status.textContent = `The show could not run here: ${why}`;
    console.warn(`snowfall: ${why}`);
  }

  function prepare() {
    layout();
    // The sound is made ready now (opening it can hold the page's thread for a while) and
    // starts at the visitor's gesture, with the least output buffer the device allows: the
    // samples are made in a worker that the page's own work never holds up, so the worklet's
    // queue need not cover for it.
    show.soundReady = SnowfallSound.open(0).catch(() => null);
    show.ready = new Promise((resolve) => openWorker(resolve));
    return show.ready;
  }

  async function begin() {
    if (show.phase !== 'waiting' || show.starting) return;
    show.starting = true;
    invite.hidden = true;
    try {
      show.sound = await show.soundReady;
      if (show.sound) await show.sound.ctx.resume();
    } catch (e) {
      show.sound = null;
    }
    // A gesture before the program has loaded starts it as soon as it stands at pass 1.
    await show.ready;
    if (show.sound) applyVolume();
    else status.textContent = 'No sound in this browser: the show runs silent';
    start();
    show.starting = false;
  }

  function start(how = 'begin') {
    const port = show.sound ? SnowfallSound.feed(show.sound) : null;
    show.worker.postMessage({[how]: {port}}, port ? [port] : []);
    if (show.hidden) show.worker.postMessage({hidden: true});
    show.phase = 'show';
    awake();
    requestAnimationFrame(animate);
    buttons.end.hidden = false;
    buttons.again.hidden = true;
    layout();  // (upright, the controls' height may have changed)
  }

  // After the end: the same show again, from the start, with the sound it had.
  function again() {
    if (show.phase !== 'end') return;
    show.code = null;
    show.pass = 0;
    status.textContent = '';
    if (show.sound) SnowfallSound.fresh(show.sound);
    start('again');
  }

  function end() {
    if (show.phase === 'show') show.worker.postMessage({end: true});
  }

  function finish(code) {
    show.phase = 'end';
    show.code = code;
    stage.classList.remove('idle');
    show.aheadMs = 0;
    buttons.end.hidden = true;
    buttons.again.hidden = false;
    status.textContent = `The show has ended (return code ${code}). ${touch ? 'A tap' : 'A key or a click'}: watch again.`;
    layout();
  }

  // Refreshes for a worker without animation frames of its own.
  function animate() {
    if (show.phase !== 'show' || show.workerFrames) return;
    requestAnimationFrame(animate);
    if (!show.hidden) show.worker.postMessage({refresh: true});
  }

  // --- Keys -------------------------------------------------------------------------------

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
  const MODIFIERS = new Set([224, 225, 226, 227, 228, 229, 230, 231, 57, 83]);

  function onKey(e) {
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (e.type === 'keydown' && !e.repeat) toggleFullscreen();
      return;
    }
    const usage = keyUsages[e.code];
    // Waiting or ended, a key (other than a modifier alone, or one held since) starts it.
    if (show.phase !== 'show') {
      if (e.type === 'keydown' && !e.repeat && !MODIFIERS.has(usage)) {
        if (show.phase === 'waiting') begin();
        else again();
      }
      return;
    }
    if (usage === undefined || e.code === 'F12') return;
    e.preventDefault();
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                 (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
    show.worker.postMessage({key: [usage, e.type === 'keydown' ? 1 : 0, mods, e.repeat]});
  }

  // --- Pointer, controls ------------------------------------------------------------------

  // A long press on the picture ends the show (a phone has no Esc); the click that ends it
  // is not also taken as "watch again".
  const HOLD_MS = 700;
  const hold = {timer: 0, x: 0, y: 0, ended: false};

  function onPointerDown(e) {
    if (show.phase !== 'show' || e.button > 0) return;
    hold.x = e.clientX, hold.y = e.clientY;
    clearTimeout(hold.timer);
    hold.timer = setTimeout(() => {
      hold.ended = true;
      end();
    }, HOLD_MS);
  }
  function onPointerMove(e) {
    awake();
    if (Math.hypot(e.clientX - hold.x, e.clientY - hold.y) > 16) clearTimeout(hold.timer);
  }
  function onPointerUp() {
    clearTimeout(hold.timer);
  }

  // The controls go after a while of the pointer standing still in the show (they lie over
  // the picture's bottom edge), and come back when it moves.
  const IDLE_MS = 2500;
  let idleTimer = 0;
  function awake() {
    stage.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (show.phase === 'show') stage.classList.add('idle');
    }, IDLE_MS);
  }

  function onStageClick() {
    if (hold.ended) {
      hold.ended = false;
      return;
    }
    if (show.phase === 'waiting') begin();
    else if (show.phase === 'end') again();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  const volume = {level: 1, muted: false};
  try {
    const saved = JSON.parse(localStorage.getItem('snowfall.volume') || 'null');
    if (saved && typeof saved.level === 'number' && typeof saved.muted === 'boolean')
      volume.level = Math.min(1, Math.max(0, saved.level)), volume.muted = saved.muted;
  } catch (e) {
    // No storage here: the sound starts at full volume.
  }

  function applyVolume() {
    volumeInput.value = volume.level;
    buttons.mute.setAttribute('aria-pressed', String(volume.muted));
    buttons.mute.textContent = volume.muted ? 'Sound off' : 'Mute';
    if (show.sound) SnowfallSound.setVolume(show.sound, volume.muted ? 0 : volume.level);
    try {
      localStorage.setItem('snowfall.volume', JSON.stringify(volume));
    } catch (e) {
      // Not kept for the next visit, then.
    }
  }

  // The controls act on their own and leave no focus behind, so that the keys that follow
  // go to the show (Space would press a focused button again).
  function control(element, event, action) {
    element.addEventListener(event, (e) => {
      e.stopPropagation();
      action(e);
      if (event === 'click') element.blur();
    });
  }
  control(buttons.end, 'click', end);
  control(buttons.again, 'click', again);
  control(buttons.fullscreen, 'click', toggleFullscreen);
  control(buttons.mute, 'click', () => {
    volume.muted = !volume.muted;
    applyVolume();
  });
  control(volumeInput, 'input', () => {
    volume.level = Number(volumeInput.value);
    volume.muted = false;
    applyVolume();
  });
  control(volumeInput, 'change', () => volumeInput.blur());
  for (const c of [...Object.values(buttons), volumeInput]) {
    c.addEventListener('pointerdown', (e) => e.stopPropagation());
    c.addEventListener('dblclick', (e) => e.stopPropagation());
  }
  applyVolume();

  // A hidden page holds the show and its sound; it goes on where it stood.
  document.addEventListener('visibilitychange', () => {
    show.hidden = document.hidden;
    if (show.phase !== 'show') return;
    show.worker.postMessage({hidden: show.hidden});
    // The worklet holds its queue at once (the context stops only a little later), so the
    // sound goes on from the very sample where it stopped.
    if (!show.sound) return;
    if (show.hidden) {
      show.sound.node.port.postMessage({hold: true});
      show.sound.ctx.suspend();
    } else {
      show.sound.ctx.resume();
      show.sound.node.port.postMessage({hold: false});
    }
  });

  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  window.addEventListener('resize', layout);
  stage.addEventListener('click', onStageClick);
  stage.addEventListener('dblclick', toggleFullscreen);
  stage.addEventListener('pointerdown', onPointerDown);
  stage.addEventListener('pointermove', onPointerMove);
  stage.addEventListener('pointerup', onPointerUp);
  stage.addEventListener('pointercancel', onPointerUp);
  stage.addEventListener('contextmenu', (e) => {
    if (show.phase === 'show') e.preventDefault();
  });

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
    // Whether the keys end the show without frames is the native intro's rule, which the
    // worker asks of its module.
    const script = checkedKeys(keys);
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
        if (e.data.refused) settle(reject, new TypeError(`snowfall.headless: ${e.data.refused}`));
        else if (e.data.error) settle(reject, new Error(`snowfall.headless: ${e.data.error}`));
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
    const pass = show.phase === 'waiting' ? (show.worker ? 1 : 0) : show.pass;
    return {phase: show.phase, pass, code: show.code};
  }

  // What the page's tests and benchmarks read: the picture on the canvas and its pass, the
  // sound's figures.
  function figures() {
    const s = show.sound;
    return {
      shownPass: show.shownPass,
      aheadMs: show.phase === 'show' ? show.aheadMs : 0,
      outputLatencyMs: s ? SnowfallSound.latencyMs(s) : 0,
      contextRate: s ? s.ctx.sampleRate : 0,
      underruns: s ? s.underruns : 0,
      volume: volume.muted ? 0 : volume.level,
    };
  }

  window.snowfall = {ready: prepare().then(() => undefined), headless, state, figures};
})();
