// The music player page: the modules chosen or dropped are checked and played, one after
// another, by the WebAssembly module (player_page.cpp) in workers of the page
// (player-worker.js); this thread only shows what the play worker tells it and hands it the
// visitor's keys. The keys go as the bytes a terminal sends for them: what each one does is
// the run core's rule, the same as fmplay's.
//
// Every action works on the files it started with: a choice, once checked and taken, is a
// playlist of its own that play and save hold on to, a newer choice cancels what an older one
// began, and nothing runs on a choice that was refused.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const compiled = WebAssembly.compileStreaming(fetch('snowfall-player.wasm'));
  const state = {
    chosen: 0,       // choices made so far: a check finished after a newer choice is dropped
    choice: null,    // {files: [{name, bytes}]} taken, or null (none, refused, or checking)
    starting: null,  // the play being started, until its worker runs
    play: null,      // {worker, choice} of the play running
    saving: null,    // the WAV being rendered: {worker}
    status: null,    // what the play worker told last (the fields below)
    views: null,     // and of the views: {scopes (9 channels' points), rows, playing}
    drawn: null,     // the status drawn last
    sound: null, soundReady: null, wavUrl: null, volume: 100,
    muted: 0,        // the channels muted at the end of the last play, for the next
    end: '',         // 'ended' or 'stopped' once a play is over, shown with its last time
    seeking: false,  // the seek bar is held
  };
  // The fields of the play worker's status, as player_page.cpp lays them out.
  const F = {track: 0, tracks: 1, time: 2, inPass: 3, pass: 4, passNumber: 5, position: 6,
             pattern: 7, row: 8, speed: 9, muted: 10, volume: 11, paused: 12, fading: 13,
             runs: 14, meters: 15};

  function worker() {
    const w = new Worker('player-worker.js');
    compiled.then((module) => w.postMessage({open: module}));
    return w;
  }

  // The checks: one worker, one module instance a file.
  const checker = worker();
  const checks = new Map();
  let checkId = 0;
  checker.onmessage = (e) => {
    const r = e.data.checked;
    if (r && checks.has(r.id)) {
      checks.get(r.id)(r);
      checks.delete(r.id);
    }
  };
  function check(bytes) {
    const id = ++checkId;
    return new Promise((resolve) => {
      checks.set(id, resolve);
      checker.postMessage({check: {id, bytes}});
    });
  }

  function say(text, error) {
    $('message').textContent = text;
    $('message').className = error ? 'error' : '';
  }

  // Takes `files` in place of the ones before, whose play and WAV stop at once; until the
  // checks are done there is nothing to play or save. Files refused are left out, each with
  // its message.
  async function choose(fileList) {
    const id = ++state.chosen;
    stopNow('stopped');
    state.end = '';
    cancelSave();
    state.choice = null;
    $('deck').hidden = true;
    const files = [...fileList];
    if (!files.length) return;
    say(`${files.map((f) => f.name).join(', ')}: checking...`, false);
    const taken = [], messages = [];
    let refused = false;
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (id !== state.chosen) return;
      const {ok, message} = await check(bytes);
      if (id !== state.chosen) return;
      if (ok) taken.push({name: file.name, bytes});
      else refused = true;
      if (message) messages.push(`${file.name}: ${message}`);
    }
    say(messages.join('\n'), refused);
    if (!taken.length) return;
    state.choice = {files: taken};
    $('playlist').replaceChildren(...taken.map((f) => {
      const li = document.createElement('li');
      li.textContent = f.name;
      return li;
    }));
    $('playlist').hidden = taken.length < 2;
    $('deck').hidden = false;
    $('download').hidden = true;
    state.status = null;
    showStatus(true);
  }

  // --- Live play --------------------------------------------------------------------------

  function limit(id) {
    const v = $(id).value.trim();
    return v === '' || !(Number(v) >= 0) ? -1 : Number(v);
  }

  async function play() {
    if (state.play) {  // pause or go on
      send(' ');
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
    state.starting = null;
    SnowfallSound.fresh(state.sound);
    SnowfallSound.setVolume(state.sound, state.volume / 100);
    const port = SnowfallSound.feed(state.sound);
    const w = worker();
    // A canvas can be handed over once: each play gets a new one.
    const canvas = $('scopes').cloneNode(false);
    $('scopes').replaceWith(canvas);
    const scopes = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : null;
    const session = {worker: w, choice, scopesHandedOver: !!scopes};
    state.play = session;
    state.status = null;
    state.end = '';
    w.onmessage = (e) => {
      if (state.play !== session) return;
      if (e.data.status) {
        state.status = e.data.status;
        state.views = e.data.views;
        draw();
      }
      if (e.data.ended) ended(e.data.ended);
      if (e.data.failed) {
        say(e.data.failed, true);
        ended('stopped');
      }
    };
    const loops = limit('loops');
    w.postMessage({play: {
      files: choice.files.map((f) => f.bytes),
      options: {passes: loops > 0 ? Math.round(loops) : 0, seconds: -1, fade: limit('fade-seconds'),
                muted: state.muted, volume: state.volume},
      port,
      scopes,
    }}, scopes ? [port, scopes] : [port]);
    showStatus(true);
  }

  // The play is over: the last time stays, the meters fall to nothing, the line says why.
  function ended(word) {
    const session = state.play;
    state.play = null;
    state.end = word;
    if (state.status) state.muted = state.status[F.muted];
    session.worker.terminate();
    if (session.scopesHandedOver) {  // its last picture goes: a canvas of the page's again
      const canvas = $('scopes').cloneNode(false);
      $('scopes').replaceWith(canvas);
    }
    showStatus(true);
  }

  // Stops play at once, without waiting for the worker to say so (another choice).
  function stopNow(word) {
    state.starting = null;
    if (state.play) ended(word);
  }

  // Bytes as a terminal sends them, to the play.
  function send(typed) {
    if (state.play) state.play.worker.postMessage({keys: typed});
  }

  // The output's volume, 0 to 100 (the samples, and so the WAV, are the same at any volume).
  function setVolume(v) {
    state.volume = v;
    put('volume', String(v), 'value');
    if (state.sound) SnowfallSound.setVolume(state.sound, v / 100);
  }

  function clock(seconds) {
    const s = Math.floor(seconds);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  // What is on the page now: a text or a value is put there only when it changes (each
  // change costs the page a layout and a paint).
  const shown = new Map();
  function put(id, text, what = 'textContent') {
    const key = id + ' ' + what;
    if (shown.get(key) === text) return;
    shown.set(key, text);
    $(id)[what] = text;
  }

  function showStatus(force) {
    const s = state.status;
    if (!force && s === state.drawn) return;
    state.drawn = s;
    const field = (i) => (s ? s[i] : 0);
    const choice = state.play ? state.play.choice : state.choice;
    const track = field(F.track);
    put('name', choice ? choice.files[track].name +
        (choice.files.length > 1 ? `  ${track + 1}/${choice.files.length}` : '') : '');
    const playing = state.play ? track : -1;
    if (force || shown.get('playlist') !== playing) {
      shown.set('playlist', playing);
      [...$('playlist').children].forEach((li, i) => li.classList.toggle('playing', i === playing));
    }
    put('position', String(field(F.position)));
    put('pattern', String(field(F.pattern)));
    put('row', String(field(F.row)).padStart(2, '0'));
    put('speed', String(field(F.speed)));
    put('pass', s ? String(field(F.passNumber)) : '');
    put('time', (s ? `${clock(field(F.inPass))} / ${clock(field(F.pass))}` : '0:00') +
        (state.end ? ` (${state.end})` : field(F.paused) ? ' (paused)' : field(F.fading) ? ' (fading out)' : ''));
    const muted = field(F.muted);
    const list = [...Array(9).keys()].filter((c) => muted >> c & 1);
    put('channels', list.length ? `muted ${list.join(', ')}` : 'all heard');
    if (!state.seeking) {
      put('seek', String(Math.max(1, field(F.pass))), 'max');
      put('seek', String(Math.floor(field(F.inPass) * 4) / 4), 'value');  // a step of the bar's width or less
    }
    put('seek', !state.play, 'disabled');
    put('play', state.play && !field(F.paused) ? 'Pause' : 'Play');
    if (s && s[F.volume] !== state.volume) setVolume(s[F.volume]);
    showViews(force);
    const meters = [...Array(9).keys()].map((ch) => (state.play && s ? s[F.meters + ch] : 255)).join() + ' ' + muted;
    if (!force && shown.get('meters') === meters) return;
    shown.set('meters', meters);
    const c = $('meters'), g = c.getContext('2d');
    g.clearRect(0, 0, c.width, c.height);
    const w = c.width / 9;
    for (let ch = 0; ch < 9; ch++) {
      const level = state.play && s ? s[F.meters + ch] : 255;
      const h = level === 255 ? 0 : (level + 1) / 16 * (c.height - 16);
      const off = muted >> ch & 1;
      g.fillStyle = '#1b2c50';
      g.fillRect(ch * w + 4, 0, w - 8, c.height - 16);
      g.fillStyle = off ? '#4a5a78' : '#8fc1ff';
      g.fillRect(ch * w + 4, c.height - 16 - h, w - 8, h);
      g.fillStyle = off ? '#ff8f80' : '#8ea2c4';
      g.fillText(String(ch), ch * w + w / 2 - 3, c.height - 3);  // as the song notation numbers them
    }
  }

  // The scopes (the points the worker sends, each channel's window triggered on its waveform
  // there) and the tracker view (its rows in the notation's words, the one heard marked).
  function showViews(force) {
    const v = state.play ? state.views : null;
    if (!force && v === state.viewsDrawn) return;
    state.viewsDrawn = v;
    // The worker draws them itself where the page could hand it the canvas.
    if (!state.play || !state.play.scopesHandedOver) {
      const c = $('scopes');
      drawScopes(c.getContext('2d'), c.width, c.height, v && v.scopes,
                 state.status ? state.status[F.muted] : 0);
    }
    const rows = v ? v.rows : [];
    const text = rows.join('\n');
    if (!force && text === state.rowsDrawn) return;
    state.rowsDrawn = text;
    // One text for the whole view (a change costs one layout); the row heard is always the
    // same line, which the style marks.
    const lines = rows.map((r) => (r ? r.split('\t').map((cell, k) => (k ? cell.padEnd(9) : cell)).join(' ') : ''));
    $('tracker-rows').textContent = lines.join('\n');
    $('tracker').dataset.playing = v ? v.playing : -1;
  }

  // A new status is drawn at the next display refresh; none is asked for while nothing
  // changes.
  let frameAsked = false;
  function draw() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(() => {
      frameAsked = false;
      showStatus(false);
    });
  }

  // --- Save WAV ---------------------------------------------------------------------------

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

  // A render no longer wanted goes with its worker.
  function cancelSave() {
    if (state.saving) state.saving.worker.terminate();
    state.saving = null;
    $('save').disabled = false;
    $('save').textContent = 'Save WAV';
  }

  function save() {
    const choice = state.choice;
    if (!choice || state.saving) return;
    const file = choice.files[state.play && state.status ? state.status[F.track] : 0];
    const job = {worker: worker()};
    state.saving = job;
    $('save').disabled = true;
    $('save').textContent = 'Rendering...';
    job.worker.onmessage = (e) => {
      if (state.saving !== job || !('rendered' in e.data || 'failed' in e.data)) return;
      const samples = e.data.rendered;
      cancelSave();
      if (!samples) return;
      if (state.wavUrl) URL.revokeObjectURL(state.wavUrl);
      state.wavUrl = URL.createObjectURL(wavFile(samples, SnowfallSound.CHIP_RATE));
      const a = $('download');
      a.href = state.wavUrl;
      a.download = file.name.replace(/\.[^.]*$/, '') + '.wav';
      a.textContent = `${a.download} (${(samples.length / SnowfallSound.CHIP_RATE).toFixed(1)} s)`;
      a.hidden = false;
      a.click();
    };
    job.worker.postMessage({render: {bytes: file.bytes}});
  }

  // --- The page's controls ----------------------------------------------------------------

  // What a terminal sends for the keys that are no character.
  const TERMINAL = {ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D', ArrowUp: '\x1b[A',
                    ArrowDown: '\x1b[B', Home: '\x1b[H', Escape: '\x1b'};

  $('file').addEventListener('change', (e) => e.target.files.length && choose(e.target.files));
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) choose(e.dataTransfer.files);
  });
  $('play').addEventListener('click', play);
  $('fade').addEventListener('click', () => send('f'));
  $('stop').addEventListener('click', () => send('q'));
  $('next').addEventListener('click', () => send('n'));
  $('previous').addEventListener('click', () => send('p'));
  $('save').addEventListener('click', save);
  $('volume').addEventListener('input', (e) => {
    setVolume(Number(e.target.value));
    if (state.play) state.play.worker.postMessage({volume: state.volume});
  });
  $('seek').addEventListener('input', () => {
    state.seeking = true;
  });
  $('seek').addEventListener('change', (e) => {
    state.seeking = false;
    if (state.play) state.play.worker.postMessage({seek: Number(e.target.value)});
    e.target.blur();
  });
  $('meters').addEventListener('click', (e) => {
    const r = e.target.getBoundingClientRect();
    send(String(Math.min(8, Math.floor((e.clientX - r.left) / r.width * 9))));
  });
  window.addEventListener('keydown', (e) => {
    if (e.target.tagName === 'INPUT' && e.target.type !== 'range') return;
    if (e.target.tagName === 'BUTTON' && (e.code === 'Space' || e.code === 'Enter')) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (!state.play) {  // only Space means something before play
      if (e.code !== 'Space' || e.repeat) return;
      play();
    } else if (TERMINAL[e.key]) {
      send(TERMINAL[e.key]);
    } else if (e.key.length === 1) {
      send(e.key);
    } else {
      return;
    }
    e.preventDefault();
  });
})();
