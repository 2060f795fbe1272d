// The player page's module (snowfall-player.wasm) off the page's thread. One worker of this
// kind checks the files chosen, one plays a playlist (a new one for each play: the page ends
// it with the play) and one renders a pass for "Save WAV" (let go with its worker when no
// longer wanted). The play hands this thread back whenever it is far enough ahead of the
// sound; it is woken when it asked to be, and at each message of the page. Its samples go
// straight to the audio worklet through a port of their own, and the worklet's counts of
// what it has played come back the same way: that is play's clock. What it shows goes to the
// page at every wake.
'use strict';
importScripts('snowfall-player.js', 'player-scopes.js', 'worklet-feed.js');

let compiled = null;  // the module, compiled once by the page: what comes before it waits
let opened = null;
const ready = new Promise((resolve) => {
  opened = resolve;
});
let M = null;         // the instance that plays or renders
let parked = null;    // the run's wake-up while it sleeps
let timer = 0;

const sound = new WorkletFeed();

async function instance(extra) {
  await ready;
  return SnowfallPlayer(Object.assign({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((i) => receive(i));
      return {};
    },
  }, extra));
}

// Copies `bytes` into the instance `I` and checks them there: whether it took them, and the
// loader's message.
function load(I, bytes) {
  const at = I._malloc(bytes.length);
  I.HEAPU8.set(bytes, at);
  const ok = I._snow_player_load(at, bytes.length);
  I._free(at);
  return {ok: ok === 1, message: I.UTF8ToString(I._snow_player_message())};
}

// --- Live play ----------------------------------------------------------------------------

function park(untilMs, wakeUp) {
  parked = wakeUp;
  const delay = untilMs - performance.now();
  if (delay < 1e6) timer = setTimeout(wake, Math.max(0, delay));
}

function wake() {
  if (!parked) return;
  clearTimeout(timer);
  const wakeUp = parked;
  parked = null;
  wakeUp();  // runs until the run sleeps again, or ends
  postSamples();
  postStatus();
}

function postSamples() {
  const n = M._snow_player_sample_count();
  if (!n) return;
  sound.post(new Int16Array(M.HEAP16.buffer, M._snow_player_samples(), n).slice());
  M._snow_player_samples_taken();
}

// What play shows goes to the page when it changed, at most every 30 ms or so (a display
// refresh or two), and always at the end.
const STATUS_EVERY_MS = 30;
let statusPosted = {at: -1e9, text: ''};

function postStatus(always) {
  const now = performance.now();
  if (!always && now - statusPosted.at < STATUS_EVERY_MS) return;
  const n = M._snow_player_status_fields();
  const status = Array.from(new Float64Array(M.HEAPF64.buffer, M._snow_player_status(), n));
  const text = status.join();
  if (!always && text === statusPosted.text) return;
  statusPosted = {at: now, text};
  postMessage({status, views: views(status)});
}

// The scopes (SCOPE_POINTS values a channel) and the tracker view's rows (TRACKER_BEFORE,
// the row heard, TRACKER_AFTER) at what is heard now.
const SCOPE_POINTS = 96, TRACKER_BEFORE = 4, TRACKER_AFTER = 8;

let scopesCanvas = null;  // the page's canvas for the scopes, where it could hand it here

function views(status) {
  const at = M._snow_player_scopes(SCOPE_POINTS);
  const scopes = new Float32Array(M.HEAPF32.buffer, at, 9 * SCOPE_POINTS).slice();
  const rows = M.UTF8ToString(M._snow_player_tracker(TRACKER_BEFORE, TRACKER_AFTER)).split('\n');
  rows.pop();
  if (!scopesCanvas) return {scopes, rows, playing: TRACKER_BEFORE};
  drawScopes(scopesCanvas.getContext('2d'), scopesCanvas.width, scopesCanvas.height, scopes,
             status[MUTED_FIELD]);
  return {rows, playing: TRACKER_BEFORE};
}
const MUTED_FIELD = 10;  // of the status, as player_page.cpp lays it out

async function play({files, options, port, scopes}) {
  scopesCanvas = scopes || null;
  sound.attach(port);
  // Play is paused (the worklet holds its queue, the clock stands still) or goes on; or it
  // goes on from elsewhere, what the worklet still holds counted as played.
  M = await instance({snowParked: park, snowSound: sound.clock,
                      snowSoundHold: (held) => sound.hold(held), snowSoundFlush: () => sound.flush()});
  for (const bytes of files) {
    load(M, bytes);
    M._snow_player_add();
  }
  const {passes, seconds, fade, muted, volume} = options;
  const code = await M.ccall('snow_player_play', 'number',
                             ['number', 'number', 'number', 'number', 'number'],
                             [passes, seconds, fade, muted, volume], {async: true});
  postSamples();
  sound.end();
  postStatus(true);
  postMessage({ended: code === 1 ? 'stopped' : 'ended'});
}

// Bytes as a terminal sends them for keys.
function keys(typed) {
  if (!M) return;
  const bytes = new TextEncoder().encode(typed);
  const at = M._malloc(bytes.length);
  M.HEAPU8.set(bytes, at);
  M._snow_player_keys(at, bytes.length);
  M._free(at);
  wake();
}

// --- Save WAV ------------------------------------------------------------------------------

// The render gives the thread back every few milliseconds, for the page's messages.
function yieldSoon(untilMs, wakeUp) {
  setTimeout(wakeUp, 0);
}

async function render({bytes}) {
  M = await instance({snowParked: yieldSoon});
  if (!load(M, bytes).ok) {
    postMessage({rendered: null});
    return;
  }
  const count = await M.ccall('snow_player_render_pass', 'number', [], [], {async: true});
  const samples = new Int16Array(M.HEAP16.buffer, M._snow_player_pass_samples(), count).slice();
  postMessage({rendered: samples}, [samples.buffer]);
}

const handlers = {
  open(module) {
    compiled = module;
    opened();
  },
  async check({id, bytes}) {
    const I = await instance({});
    postMessage({checked: Object.assign({id}, load(I, bytes))});
  },
  play,
  keys,
  seek(seconds) {
    if (!M) return;
    M._snow_player_seek(seconds);
    wake();
  },
  volume(v) {
    if (!M) return;
    M._snow_player_volume(v);
    wake();
  },
  render,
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
