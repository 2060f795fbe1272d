"""The player page in headless Chromium, held against fmplay.

  player_page_test.py INTRO FMPLAY WEBDIR WORKDIR

- the intro's song, chosen with the file input, plays: position, row and time move on, the
  level meters show, and the worklet is fed without running short;
- a file that is no module shows the loader's message, with its place, as fmplay prints it;
- "Save WAV" gives the same bytes as `fmplay --wav --rate native`;
- a play that is over says so ("stopped", or "ended" after its fade), its time stays and the
  meters fall to nothing;
- every action works on the module it started with: files dropped in one tick, Play and Save
  WAV on a refused file or while a check runs, a render let go when another file is chosen.
Exits 77 (skipped) where chromium or chromedriver is missing.
"""
import base64
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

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

    def drop(self, files, then=""):
        """Drops `files` ((name, bytes) each) on the page one after the other in one tick, then
        runs the script `then` in that tick too; what `then` returns."""
        return self.b.execute_script("""
          const files = arguments[0].map(([name, data]) =>
            new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
          for (const f of files) {
            const dt = new DataTransfer();
            dt.items.add(f);
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
          }
        """ + then, [[n, base64.b64encode(d).decode()] for n, d in files])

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
