"""The player page in headless Chromium, held against fmplay.

  player_page_test.py INTRO FMPLAY WEBDIR WORKDIR

- the intro's song, chosen with the file input, plays: position, row and time move on, the
  level meters show, and the worklet is fed without running short;
- a file that is no module shows the loader's message, with its place, as fmplay prints it;
- "Save WAV" gives the same bytes as `fmplay --wav --rate native`;
- a play that is over says so ("stopped", or "ended" after its fade), its time stays and the
  meters fall to nothing;
- every action works on the module it started with: files dropped in one tick, Play and Save
  WAV on a refused file or while a check runs, a render let go when another file is chosen;
- files dropped together play one after another, and the play then ends;
- a seek (the bar) sounds exactly as `fmplay --start` exports it, with a channel muted by its
  key; the keys of fmplay do what they do there;
- the tracker view marks the row heard, in the notation's words, and the scopes show waves.
Exits 77 (skipped) where chromium or chromedriver is missing.
"""
import base64
import os
import subprocess
import sys
import time
import unittest
import wave

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import native  # noqa: E402

INTRO, FMPLAY, WEB, WORK = sys.argv[1:5] if len(sys.argv) >= 5 else (None,) * 4


def fmplay_message(name):
    """fmplay's complaint about the file `name` in WORK, without the program's name before it."""
    r = subprocess.run([FMPLAY, name, "--wav", "refused.wav"], cwd=WORK,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert r.returncode != 0, "fmplay took the bad module"
    return r.stderr.strip().splitlines()[0].removeprefix("fmplay: ")


class PlayerPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        subprocess.run([INTRO, "--dump-assets", WORK], check=True)
        cls.song = os.path.join(WORK, "song.bin")
        cls.server = browser.served(WEB)
        cls.url = cls.server.__enter__()
        cls.browser = browser.browser()
        cls.b = cls.browser.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def choose(self, path):
        b = self.b
        b.get(self.url + "/player.html")
        b.find_element("id", "file").send_keys(path)

    def wait_for(self, script, what, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            value = self.b.execute_script(script)
            if value:
                return value
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.1)

    def drop(self, files, then="", together=False):
        """Drops `files` ((name, bytes) each) on the page one after the other in one tick (or
        `together`, in one drop), then runs the script `then` in that tick too; what `then`
        returns."""
        return self.b.execute_script("""
          const files = arguments[0].map(([name, data]) =>
            new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
          for (const group of arguments[1] ? [files] : files.map((f) => [f])) {
            const dt = new DataTransfer();
            for (const f of group) dt.items.add(f);
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
          }
        """ + then, [[n, base64.b64encode(d).decode()] for n, d in files], together)

    def seconds_shown(self):
        """The time in the pass that the page shows, in whole seconds."""
        m, s = self.text("time").split(" ")[0].split(":")
        return int(m) * 60 + int(s)

    def record_sound(self):
        """From now on the page keeps what the play's worker posts to the worklet: the samples
        since the last time the worklet was told to let go of what it held (a seek)."""
        self.b.execute_script("""
          window.posted = [];
          const feed = SnowfallSound.feed;
          SnowfallSound.feed = (sound) => {
            const worklet = feed(sound), ours = new MessageChannel();
            ours.port1.onmessage = (e) => {
              if (e.data.flush) window.posted = [];
              if (e.data.samples) window.posted.push(e.data.samples.slice());
              worklet.postMessage(e.data);
            };
            worklet.onmessage = (e) => ours.port1.postMessage(e.data);
            return ours.port2;
          };
        """)

    def posted_samples(self, count):
        """The first `count` samples recorded (once there are so many), 16-bit little-endian."""
        data = self.wait_for("""
          const n = arguments[0];
          if (window.posted.reduce((a, s) => a + s.length, 0) < n) return null;
          const all = new Int16Array(n);
          let at = 0;
          for (const s of window.posted) {
            if (at >= n) break;
            all.set(s.subarray(0, n - at), at);
            at += Math.min(s.length, n - at);
          }
          const u8 = new Uint8Array(all.buffer);
          let s = '';
          for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
          return btoa(s);
        """.replace("arguments[0]", str(count)), "too few samples were posted", 60)
        return base64.b64decode(data)

    def fmplay_samples(self, *args):
        """The samples of `fmplay SONG --wav ... --rate native ARGS`."""
        out = os.path.join(WORK, "native.wav")
        subprocess.run([FMPLAY, self.song, "--wav", out, "--rate", "native", *args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(out) as w:
            return w.readframes(w.getnframes())

    def press(self, *keys):
        body = self.b.find_element("tag name", "body")
        for k in keys:
            body.send_keys(k)

    def meters_lit(self):
        return self.b.execute_script("""
          const m = document.getElementById('meters');
          const px = m.getContext('2d').getImageData(0, 0, m.width, m.height).data;
          let lit = 0;
          for (let i = 0; i < px.length; i += 4) if (px[i] === 0x8f && px[i + 1] === 0xc1) lit++;
          return lit;
        """)

    def text(self, id):
        return self.b.execute_script(f"return document.getElementById('{id}').textContent")

    def test_the_intro_song_plays(self):
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        self.assertEqual(self.b.find_element("id", "name").text, "song.bin")
        self.b.find_element("id", "play").click()
        self.wait_for("return parseInt(document.getElementById('time').textContent.split(':')[1]) >= 3",
                      "three seconds of play did not pass")
        shown = self.b.execute_script("""
          const t = (id) => document.getElementById(id).textContent;
          const m = document.getElementById('meters');
          const px = m.getContext('2d').getImageData(0, 0, m.width, m.height).data;
          let lit = 0;
          for (let i = 0; i < px.length; i += 4) if (px[i] === 0x8f && px[i + 1] === 0xc1) lit++;
          return {position: t('position'), row: t('row'), speed: t('speed'), lit};
        """)
        self.assertGreater(int(shown["speed"]), 0)
        self.assertGreater(int(shown["position"]) * 64 + int(shown["row"]), 0)
        self.assertGreater(shown["lit"], 0, "no level meter shows")
        self.b.find_element("tag name", "body").send_keys("q")
        self.wait_for("return document.getElementById('play').textContent === 'Play'", "q did not stop play")
        self.assertTrue(self.text("time").endswith("(stopped)"), self.text("time"))
        self.assertEqual(self.meters_lit(), 0, "the meters stay up after the stop")
        self.assertEqual(browser.console_errors(self.b), [])

    def test_a_faded_song_ends_with_its_time_kept(self):
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        body = self.b.find_element("tag name", "body")
        body.send_keys(" ")
        self.wait_for("return parseInt(document.getElementById('time').textContent.split(':')[1]) >= 1",
                      "a second of play did not pass")
        body.send_keys("f")
        self.wait_for("return document.getElementById('time').textContent.endsWith('(ended)')",
                      "the fade did not end the play", 60)
        self.assertEqual(self.b.find_element("id", "play").text, "Play")
        self.assertEqual(self.meters_lit(), 0, "the meters stay up after the end")
        at_end = self.text("time")
        self.assertNotEqual(at_end.split(" ")[0], "0:00", "the time went back to the start")
        self.wait_for("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))"
                      ".then(() => true)", "no frame was drawn")
        self.assertEqual(self.text("time"), at_end, "the time moved after the end")
        self.assertEqual(browser.console_errors(self.b), [])

    def test_files_dropped_in_one_tick_the_last_one_counts(self):
        with open(self.song, "rb") as f:
            song = f.read()
        refused = ("refused.bin", bytes(100))
        for files, name in (([refused, ("song.bin", song)], "song.bin"),
                            ([("song.bin", song), refused], None),
                            ([("first.bin", song), ("song.bin", song)], "song.bin")):
            with self.subTest([n for n, _ in files]):
                self.b.get(self.url + "/player.html")
                self.drop(files)
                if name:
                    self.wait_for("return !document.getElementById('deck').hidden", "nothing was taken")
                    self.assertEqual(self.text("name"), name)
                else:
                    text = self.wait_for("const m = document.getElementById('message');"
                                         "return m.className === 'error' && m.textContent", "no message")
                    self.assertTrue(text.startswith("refused.bin: "), text)
                    self.assertTrue(self.b.find_element("id", "deck").get_attribute("hidden"))
                self.assertEqual(browser.console_errors(self.b), [])

    def test_nothing_runs_on_a_refused_module_or_during_a_check(self):
        with open(self.song, "rb") as f:
            song = f.read()
        # Play (Space) and Save WAV in the tick of the choice: each would begin at once, in
        # that tick, so their buttons tell whether they began.
        act = """
          window.dispatchEvent(new KeyboardEvent('keydown', {code: 'Space', bubbles: true}));
          document.getElementById('save').click();
          return [document.getElementById('play').textContent, document.getElementById('save').textContent];
        """
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        self.assertEqual(self.drop([("refused.bin", bytes(100))], act), ["Play", "Save WAV"],
                         "an action began while the refused file was checked")
        self.wait_for("return document.getElementById('message').className === 'error'", "no message")
        self.assertEqual(self.b.execute_script(act), ["Play", "Save WAV"],
                         "an action began on the refused file")
        self.assertTrue(self.b.find_element("id", "download").get_attribute("hidden"))
        self.assertEqual(browser.console_errors(self.b), [])

    def test_a_choice_cancels_what_the_one_before_began(self):
        with open(self.song, "rb") as f:
            song = f.read()
        b = self.b
        b.get(self.url + "/player.html")
        # Counts the WAV files made, whichever render makes them.
        b.execute_script("""
          window.wavs = [];
          const make = URL.createObjectURL;
          URL.createObjectURL = (blob) => { window.wavs.push(blob.size); return make(blob); };
        """)
        self.drop([("first.bin", song)])
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        # A render and a play begun on first.bin, then song.bin chosen in the same tick.
        self.drop([], """
          document.getElementById('save').click();
          window.dispatchEvent(new KeyboardEvent('keydown', {code: 'Space', bubbles: true}));""")
        self.drop([("song.bin", song)])
        self.wait_for("return !document.getElementById('deck').hidden", "song.bin was not taken")
        self.assertEqual(self.text("name"), "song.bin")
        self.assertEqual(self.text("save"), "Save WAV", "the render of first.bin goes on")
        b.find_element("id", "save").click()
        self.wait_for("return !document.getElementById('download').hidden", "no WAV was made", 120)
        self.assertEqual(b.find_element("id", "download").get_attribute("download"), "song.wav")
        self.assertEqual(b.execute_script("return window.wavs.length"), 1,
                         "the render of first.bin made a WAV too")
        # first.bin's play never began: Space now plays song.bin.
        b.find_element("tag name", "body").send_keys(" ")
        self.wait_for("return parseInt(document.getElementById('time').textContent.split(':')[1]) >= 1",
                      "song.bin does not play")
        self.assertEqual(b.find_element("id", "play").text, "Pause")
        self.assertEqual(browser.console_errors(self.b), [])

    def test_a_seek_sounds_as_fmplay_exports_from_there_with_a_channel_muted(self):
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        self.record_sound()
        self.press(" ")
        self.wait_for("return parseInt(document.getElementById('time').textContent.split(':')[1]) >= 1",
                      "a second of play did not pass")
        self.press("3")
        self.wait_for("return document.getElementById('channels').textContent === 'muted 3'",
                      "3 did not mute channel 3")
        self.b.execute_script("""
          const s = document.getElementById('seek');
          s.value = 20;
          s.dispatchEvent(new Event('change'));
        """)
        self.wait_for("return document.getElementById('time').textContent.startsWith('0:2')",
                      "the time does not show the place sought")
        self.assertLess(self.seconds_shown(), 23)
        second = 49716
        got = self.posted_samples(second)
        want = self.fmplay_samples("--start", "20", "--mute", "3")[:2 * second]
        self.assertTrue(got == want, "the play after the seek is not fmplay's --start 20 --mute 3")
        self.assertEqual(browser.console_errors(self.b), [])

    def test_the_keys_of_fmplay(self):
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        self.press(" ")
        self.wait_for("return parseInt(document.getElementById('time').textContent.split(':')[1]) >= 1",
                      "a second of play did not pass")
        position = lambda: int(self.text("position"))  # noqa: E731
        # Each key, and what the page shows once it has been taken.
        cases = [
            ((Keys.ARROW_RIGHT, Keys.ARROW_RIGHT), lambda: self.seconds_shown() >= 11, "→ → seek 10 s"),
            ((Keys.HOME,), lambda: self.seconds_shown() <= 2, "Home goes to the start"),
            ((Keys.ARROW_UP,), lambda: position() == 1, "↑ the next order position"),
            (("s", "5"), lambda: self.text("channels") == "muted 0, 1, 2, 3, 4, 6, 7, 8", "s 5 solos 5"),
            (("a",), lambda: self.text("channels") == "all heard", "a brings all back"),
            (("-", "-"), lambda: self.b.find_element("id", "volume").get_attribute("value") == "80",
             "- turns the volume down"),
            ((" ",), lambda: self.text("time").endswith("(paused)"), "space pauses"),
            ((" ",), lambda: self.text("play") == "Pause", "space plays on"),
            ((Keys.ESCAPE,), lambda: self.text("time").endswith("(stopped)"), "Esc stops"),
        ]
        for keys, shown, what in cases:
            with self.subTest(what):
                self.press(*keys)
                deadline = time.monotonic() + 30
                while not shown():
                    self.assertLess(time.monotonic(), deadline, what)
                    time.sleep(0.1)
        self.assertEqual(self.meters_lit(), 0, "the meters stay up after the stop")
        self.assertEqual(browser.console_errors(self.b), [])

    def test_the_scopes_and_the_tracker_view_follow_what_is_heard(self):
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        self.press(" ")
        self.wait_for("return parseInt(document.getElementById('time').textContent.split(':')[1]) >= 2",
                      "two seconds of play did not pass")
        # One look, in one tick: the row marked is the row shown, the words are the notation's.
        seen = self.b.execute_script("""
          const t = document.getElementById('tracker');
          const lines = document.getElementById('tracker-rows').textContent.split('\\n');
          return {lines, marked: Number(t.dataset.playing),
                  row: document.getElementById('row').textContent};
        """)
        self.assertEqual(len(seen["lines"]), 13)
        self.assertEqual(seen["marked"], 4)
        marked = seen["lines"][4].split()
        self.assertEqual(marked[0], seen["row"])
        self.assertEqual(len(marked), 10, marked)  # the row and its nine cells
        self.assertTrue(all(w == "..." or w[:2] in {n + s for n in "CDEFGAB" for s in "-#"}
                            or w in {"sil", "off", "ins"} for w in marked[1:]), marked)
        # The scopes' canvas is the worker's: its picture, as the page shows it.
        shot = os.path.join(WORK, "scopes.png")
        with open(shot, "wb") as f:
            f.write(self.b.find_element("id", "scopes").screenshot_as_png)
        rgb = native.png_rgb(shot)
        lit = sum(1 for i in range(0, len(rgb), 3) if rgb[i + 2] > 0xc0 and rgb[i] > 0x60)
        self.assertGreater(lit, 100, "no scope shows a wave")
        self.press("q")
        self.wait_for("return document.getElementById('time').textContent.endsWith('(stopped)')", "q did not stop")
        self.assertEqual(self.text("tracker-rows"), "", "the tracker view stays after the stop")

    def test_files_dropped_together_play_one_after_another(self):
        with open(self.song, "rb") as f:
            song = bytearray(f.read())
        # The song's first pattern alone, broken off after row 7 in one and row 15 in the other:
        # passes of about one and two seconds.
        song[0x601] = 0x80

        def broken_after(row):
            m = bytearray(song)
            m[1587 + song[0x600] * 1152 + row * 18 + 8 * 2 + 1] = 0x01
            return bytes(m)
        self.b.get(self.url + "/player.html")
        self.drop([("a.bin", broken_after(7)), ("b.bin", broken_after(15))], together=True)
        self.wait_for("return !document.getElementById('deck').hidden", "the files were not taken")
        self.assertEqual(self.b.execute_script(
            "return [...document.querySelectorAll('#playlist li')].map((li) => li.textContent)"),
            ["a.bin", "b.bin"])
        self.b.find_element("id", "fade-seconds").send_keys("0")
        self.b.find_element("id", "play").click()
        self.wait_for("return document.getElementById('name').textContent === 'a.bin  1/2'", "a.bin did not play")
        self.wait_for("return document.getElementById('name').textContent === 'b.bin  2/2'",
                      "b.bin did not play after a.bin")
        self.wait_for("return document.getElementById('time').textContent.endsWith('(ended)')",
                      "the play did not end after b.bin")
        self.assertEqual(self.text("time").split(" / ")[1], "0:01 (ended)", "not b.bin's pass")
        self.assertEqual(self.meters_lit(), 0, "the meters stay up after the end")
        self.assertEqual(browser.console_errors(self.b), [])

    def test_a_bad_module_shows_the_loaders_message(self):
        with open(self.song, "rb") as f:
            song = bytearray(f.read())
        cases = {
            "short.bin": bytes(100),                # no module size
            "badnote.bin": song[:1587] + bytes([200]) + song[1588:],  # a note byte out of range
        }
        for name, data in cases.items():
            with self.subTest(name):
                path = os.path.join(WORK, name)
                with open(path, "wb") as f:
                    f.write(data)
                self.choose(path)
                text = self.wait_for("const m = document.getElementById('message');"
                                     "return m.className === 'error' && m.textContent", "no message")
                self.assertEqual(text, fmplay_message(name))
                self.assertTrue(self.b.find_element("id", "deck").get_attribute("hidden"))

    def test_save_wav_gives_the_bytes_of_fmplay(self):
        self.choose(self.song)
        self.wait_for("return !document.getElementById('deck').hidden", "the module was not taken")
        self.b.find_element("id", "save").click()
        self.wait_for("return !document.getElementById('download').hidden", "no WAV was made", 120)
        got = self.b.execute_async_script("""
          const done = arguments[0];
          const a = document.getElementById('download');
          fetch(a.href).then((r) => r.arrayBuffer()).then((buf) => {
            const u8 = new Uint8Array(buf);
            let s = '';
            for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
            done({name: a.download, data: btoa(s)});
          });
        """)
        self.assertEqual(got["name"], "song.wav")
        want = os.path.join(WORK, "fmplay.wav")
        subprocess.run([FMPLAY, self.song, "--wav", want, "--rate", "native"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(want, "rb") as f:
            self.assertTrue(base64.b64decode(got["data"]) == f.read(), "the WAV files differ")


if __name__ == "__main__":
    chromium, driver = browser.binaries()
    if not chromium or not driver:
        print("SKIP: chromium or chromedriver is not installed")
        sys.exit(browser.SKIP)
    unittest.main(argv=sys.argv[:1], verbosity=2)
