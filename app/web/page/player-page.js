// The music player page: a module chosen or dropped is checked, played live and rendered to
// a WAV file by the WebAssembly module (player_page.cpp). Each run gets an instance of the
// module of its own; the live one hands the thread back whenever it is far enough ahead of
// the sound, and this page wakes it at each animation frame.
//
// Every action works on the module it started with: a choice, once checked and taken, is an
// object of its own that play and save hold on to, a newer choice cancels what an older one
// began, and nothing runs on a module that was refused.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const compiled = WebAssembly.compileStreaming(fetch('snowfall-player.wasm'));
  const state = {
    chosen: 0,      // choices made so far: a check finished after a newer choice is dropped
    choice: null,   // {name, bytes} of the module taken, or null (none, refused, or checking)
    starting: null, // the play being started, until its instance is made
    saving: null,   // the WAV being rendered
    M: null, parked: null, timer: 0, paused: false, sound: null, soundReady: null, wavUrl: null,
    end: '',        // 'ended' or 'stopped' once a play is over, shown with its last time
  };

  function instance(extra) {
    return SnowfallPlayer(Object.assign({
      instantiateWasm(imports, receive) {
        compiled.then((m) => WebAssembly.instantiate(m, imports)).then((i) => receive(i));
        return {};
      },
    }, extra));
  }

  // Copies `bytes` into a fresh instance and checks them there: the instance, whether it
  // took them, and the loader's message.
  async function loaded(bytes, extra) {
    const M = await instance(extra);
    const at = M._malloc(bytes.length);
    M.HEAPU8.set(bytes, at);
    const ok = M._snow_player_load(at, bytes.length);
    const message = M.UTF8ToString(M._snow_player_message());
    M._free(at);
    return {M, ok, message};
  }

  function say(text, error) {
    $('message').textContent = text;
    $('message').className = error ? 'error' : '';
  }

  // Takes `file` in place of the module before, which stops at once (its play, its WAV);
  // until the check is done there is no module to play or save.
  async function choose(file) {
    const id = ++state.chosen;
    stop();
    state.end = '';
    cancelSave();
    state.choice = null;
    $('deck').hidden = true;
    say(`${file.name}: checking...`, false);
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (id !== state.chosen) return;
    const {ok, message} = await loaded(bytes, {});
    if (id !== state.chosen) return;
    if (!ok) {
      say(`${file.name}: ${message}`, true);
      return;
    }
    state.choice = {name: file.name, bytes};
    say(message ? `${file.name}: ${message}` : '', false);
    $('name').textContent = file.name;
    $('deck').hidden = false;
    $('download').hidden = true;
    $('play').textContent = 'Play';
    showStatus(null);
  }

  // --- Live play --------------------------------------------------------------------------

  function parked(untilMs, wakeUp) {
    state.parked = wakeUp;
    const delay = untilMs - performance.now();
    if (delay < 1e6) state.timer = setTimeout(wake, Math.max(0, delay));
  }

  function wake() {
    const M = state.M;
    if (!state.parked || !M) return;
    clearTimeout(state.timer);
    const wakeUp = state.parked;
    state.parked = null;
    wakeUp();
    const n = M._snow_player_sample_count();
    if (n && state.sound) SnowfallSound.post(state.sound, M, M._snow_player_samples(), n);
    M._snow_player_samples_taken();
  }

  async function play() {
    if (state.M) {  // pause or go on
      state.paused = !state.paused;
      state.M._snow_player_pause(state.paused ? 1 : 0);
      if (state.paused) state.sound.ctx.suspend();
      else state.sound.ctx.resume();
      $('play').textContent = state.paused ? 'Play' : 'Pause';
      wake();
      return;
    }
    const choice = state.choice;
    if (!choice || state.starting) return;  // nothing taken, or a start already on its way
    const start = {choice};
    state.starting = start;
    const current = () => state.starting === start && state.choice === choice;
    if (!state.soundReady) state.soundReady = SnowfallSound.open();
    state.sound = await state.soundReady;
    await state.sound.ctx.resume();
    if (!current()) return;  // stopped, or another module chosen, while the sound opened
    const {M, ok} = await loaded(choice.bytes,
                                 {snowParked: parked, snowSound: SnowfallSound.clock(() => state.sound)});
    if (!current() || !ok) {
      if (state.starting === start) state.starting = null;
      return;
    }
    state.starting = null;
    SnowfallSound.fresh(state.sound);
    volume();
    state.M = M;
    state.paused = false;
    state.end = '';
    $('play').textContent = 'Pause';
    M.ccall('snow_player_play', 'number', [], [], {async: true}).then(() => {
      if (state.M === M) ended('ended');
    });
  }

  // The play is over: the last time stays, the meters fall to nothing, the line says why.
  function ended(word) {
    const M = state.M;
    state.M = null;
    state.parked = null;
    state.end = word;
    $('play').textContent = 'Play';
    showStatus(M);
  }

  function stop() {
    state.starting = null;
    if (!state.M) return;
    state.M._snow_player_stop();
    if (state.paused) state.sound.ctx.resume();
    wake();
    ended('stopped');
  }

  // Of what is heard only: the samples, and so the WAV, are the same at any volume.
  function volume() {
    if (state.sound) SnowfallSound.setVolume(state.sound, $('volume').value / 100);
  }

  function fade() {
    if (!state.M) return;
    state.M._snow_player_fade();
    wake();
  }

  function two(n) {
    return String(n).padStart(2, '0');
  }

  function showStatus(M) {
    const field = (i) => (M ? M._snow_player_status(i) : 0);
    const level = (ch) => (state.end ? 255 : field(6 + ch));
    const seconds = field(0);
    $('position').textContent = field(1);
    $('pattern').textContent = field(2);
    $('row').textContent = two(field(3));
    $('speed').textContent = field(4);
    $('time').textContent = `${Math.floor(seconds / 60)}:${two(Math.floor(seconds % 60))}` +
                            (state.end ? ` (${state.end})`
                             : M && M._snow_player_fading() ? ' (fading out)' : '');
    const c = $('meters'), g = c.getContext('2d');
    g.clearRect(0, 0, c.width, c.height);
    const w = c.width / 9;
    for (let ch = 0; ch < 9; ch++) {
      const h = level(ch) === 255 ? 0 : (level(ch) + 1) / 16 * (c.height - 16);
      g.fillStyle = '#1b2c50';
      g.fillRect(ch * w + 4, 0, w - 8, c.height - 16);
      g.fillStyle = '#8fc1ff';
      g.fillRect(ch * w + 4, c.height - 16 - h, w - 8, h);
      g.fillStyle = '#8ea2c4';
      g.fillText(String(ch), ch * w + w / 2 - 3, c.height - 3);  // as the song notation numbers them
    }
  }

  function animate() {
    requestAnimationFrame(animate);
    if (!state.M) return;
    if (!state.paused) wake();
    showStatus(state.M);
  }

  // --- Save WAV ---------------------------------------------------------------------------

  // Gives the thread back and wakes the render soon after, as long as `wanted()`: a render
  // no longer wanted is never woken, and its instance goes with its memory.
  function yieldSoon(wanted) {
    const channel = new MessageChannel();
    return (untilMs, wakeUp) => {
      channel.port1.onmessage = () => wanted() && wakeUp();
      channel.port2.postMessage(0);
    };
  }

  function wavFile(samples, rate) {
    const header = new DataView(new ArrayBuffer(44));
    const text = (at, s) => [...s].forEach((ch, i) => header.setUint8(at + i, ch.charCodeAt(0)));
    text(0, 'RIFF');
    header.setUint32(4, 36 + samples.byteLength, true);
    text(8, 'WAVEfmt ');
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);  // PCM
    header.setUint16(22, 1, true);  // mono
    header.setUint32(24, rate, true);
    header.setUint32(28, rate * 2, true);
    header.setUint16(32, 2, true);
    header.setUint16(34, 16, true);
    text(36, 'data');
    header.setUint32(40, samples.byteLength, true);
    return new Blob([header.buffer, samples.buffer], {type: 'audio/wav'});
  }

  function cancelSave() {
    state.saving = null;
    $('save').disabled = false;
    $('save').textContent = 'Save WAV';
  }

  async function save() {
    const choice = state.choice;
    if (!choice || state.saving) return;
    const job = {choice};
    state.saving = job;
    const wanted = () => state.saving === job;
    $('save').disabled = true;
    $('save').textContent = 'Rendering...';
    const {M, ok} = await loaded(choice.bytes, {snowParked: yieldSoon(wanted)});
    if (!wanted()) return;
    if (!ok) {
      cancelSave();
      return;
    }
    const count = await M.ccall('snow_player_render_pass', 'number', [], [], {async: true});
    if (!wanted()) return;
    const samples = new Int16Array(M.HEAP16.buffer, M._snow_player_pass_samples(), count).slice();
    if (state.wavUrl) URL.revokeObjectURL(state.wavUrl);
    state.wavUrl = URL.createObjectURL(wavFile(samples, SnowfallSound.CHIP_RATE));
    const a = $('download');
    a.href = state.wavUrl;
    a.download = choice.name.replace(/\.[^.]*$/, '') + '.wav';
    a.textContent = `${a.download} (${(samples.length / SnowfallSound.CHIP_RATE).toFixed(1)} s)`;
    a.hidden = false;
    a.click();
    cancelSave();
  }

  // --- The page's controls ----------------------------------------------------------------

  $('file').addEventListener('change', (e) => e.target.files[0] && choose(e.target.files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files[0]) choose(e.dataTransfer.files[0]);
  });
  $('play').addEventListener('click', play);
  $('fade').addEventListener('click', fade);
  $('stop').addEventListener('click', stop);
  $('save').addEventListener('click', save);
  $('volume').addEventListener('input', volume);
  window.addEventListener('keydown', (e) => {
    if (e.target.tagName === 'INPUT' || e.repeat) return;
    if (e.target.tagName === 'BUTTON' && (e.code === 'Space' || e.code === 'Enter')) return;
    if (e.code === 'Space') play();
    else if (e.code === 'KeyF') fade();
    else if (e.code === 'KeyQ' || e.code === 'Escape') stop();
    else return;
    e.preventDefault();
  });
  requestAnimationFrame(animate);
})();
