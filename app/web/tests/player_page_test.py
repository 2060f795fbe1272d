"""The player page in headless Chromium, held against fmplay.

  player_page_test.py INTRO FMPLAY WEBDIR WORKDIR

- the intro's song, chosen with the file input, plays: position, row and time move on, the
  level meters show, and the worklet is fed without running short;
- a file that is no module shows the loader's message, with its place, as fmplay prints it;
- "Save WAV" gives the same bytes as `fmplay --wav --rate native`.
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
