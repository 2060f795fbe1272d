// snowfall.headless() off the page's thread: one run in an instance of the module of its
// own (snowfall-headless.wasm), its results handed back without copies. Whatever goes wrong
// (the module not loading, the run out of memory) is posted back as {error}: an exception in
// this async handler would never reach the page's onerror, and the call would never settle.
'use strict';
importScripts('snowfall-headless.js');

// What the module prints on its error stream (an abort's reason): kept for the message.
const printed = [];

async function run({frames, dumpFrames, keys, audio}) {
  const M = await SnowfallHeadless({print() {}, printErr: (line) => printed.push(line)});
  const keyPtr = M._malloc(Math.max(1, keys.length) * 12);
  const dumpPtr = M._malloc(Math.max(1, dumpFrames.length) * 4);
  M.HEAPU32.set(keys.flat(), keyPtr / 4);
  M.HEAPU32.set(dumpFrames, dumpPtr / 4);
  if (frames === 0 && !M._snow_headless_keys_end_show(keyPtr, keys.length))
    return {refused: 'without frames, keys must end the show: Esc (scancode 1) the last scancode at its pass'};
  const code = M._snow_headless(frames, keyPtr, keys.length, dumpPtr, dumpFrames.length, audio ? 1 : 0);
  const bytes = (ptr, n) => new Uint8Array(M.HEAPU8.buffer, ptr, n).slice();
  const out = {code, frames: {}};
  const transfer = [];
  for (let i = 0; i < M._snow_headless_frame_count(); i++) {
    const f = {indices: bytes(M._snow_headless_frame_indices(i), 64000),
               dac: bytes(M._snow_headless_frame_dac(i), 768)};
    out.frames[M._snow_headless_frame_pass(i)] = f;
    transfer.push(f.indices.buffer, f.dac.buffer);
  }
  out.textScreen = bytes(M._snow_headless_text(), 4000);
  const cursor = M._snow_headless_cursor();
  out.cursor = [cursor >> 8, cursor & 0xFF];
  if (audio) {
    out.samples = new Int16Array(M.HEAP16.buffer, M._snow_headless_samples(),
                                 M._snow_headless_sample_count()).slice();
    transfer.push(out.samples.buffer);
  }
  return {out, transfer};
}

onmessage = async (e) => {
  try {
    const {out, transfer, refused} = await run(e.data);
    postMessage(refused ? {refused} : {result: out}, transfer);
  } catch (err) {
    const why = printed.length ? printed.join('; ') : String(err && err.message || err);
    postMessage({error: /OOM|enlarge memory|bad_alloc|out of memory/i.test(why + err)
      ? `the run ran out of memory (${why})` : `the run failed (${why})`});
  }
};
