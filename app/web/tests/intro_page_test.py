"""The intro page in headless Chromium, held against the native headless intro.

  intro_page_test.py INTRO WEBDIR WORKDIR [TEST ...]

- snowfall.headless(): the frames of passes 1, 164, 333 and 4186 (indices, and the colours
  through the DAC), the text screen, the cursor and the return code equal the native dumps
  byte for byte, and the first 10 s of samples the native render; key scripts likewise; bad
  arguments are refused; a signal cancels a run; a run that fails in its worker settles; a
  call's worker always ends; a live show waiting on the page is left as it was.
- The live page: after a click the canvas shows, some seconds in, the native frame of its pass
  blown up by whole pixels, also where the browser cannot hand the canvas to the show's
  worker; a hidden page holds the show, which then goes on without a short sound; no task on
  the page's thread takes over 50 ms; Esc brings the end screen onto the canvas, pixel for
  pixel the native text screen picture but for its blinking cursor, and code 4 into the status
  line; nothing is logged as an error.
- The controls: a burst of keys does not hold up Esc; the End button and a long press end the
  show, a key or a click watches it again; a click before the program has loaded; mute and
  volume; an upright phone's controls under the picture.
Exits 77 (skipped) where chromium or chromedriver is missing.
"""
import base64
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import native  # noqa: E402

INTRO, WEB, WORK = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
CHIP_RATE = 49716

# Copies a typed array out as base64, which crosses the driver far faster than a list.
B64 = """
window.b64 = (a) => {
  const u8 = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  let s = '';
  for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
  return btoa(s);
};
// The canvas's pixels as drawn (through a 2D copy: the page may draw it with WebGL).
window.canvasPixels = () => {
  const c = document.getElementById('screen');
  const copy = document.createElement('canvas');
  copy.width = c.width;
  copy.height = c.height;
  const g = copy.getContext('2d');
  g.drawImage(c, 0, 0);
  return g.getImageData(0, 0, c.width, c.height).data;
};
"""

HEADLESS = B64 + """
const [{keepSamples, ...options}, done] = arguments;
snowfall.headless(options).then((r) => {
  const frames = {};
  for (const [p, f] of Object.entries(r.frames)) frames[p] = {indices: b64(f.indices), dac: b64(f.dac)};
  done({code: r.code, frames, text: b64(r.textScreen), cursor: r.cursor,
        samples: r.samples ? b64(r.samples.subarray(0, keepSamples)) : null,
        sampleCount: r.samples ? r.samples.length : 0});
}, (e) => done({error: `${e.name}: ${e.message}`}));
"""


def decode(s):
    return base64.b64decode(s)


def dac_to_8(v):
    return (v * 255 + 31) // 63


class Page:
    """One browser on the served pages for the whole file."""
    b = None
    url = None


def setUpModule():
    Page.server = browser.served(WEB)
    Page.url = Page.server.__enter__()
    Page.browser = browser.browser()
    Page.b = Page.browser.__enter__()


def tearDownModule():
    Page.browser.__exit__(None, None, None)
    Page.server.__exit__(None, None, None)


def workers(b):
    """snowfall.headless()'s workers that are still there, as the browser lists them."""
    return [t["url"] for t in b.execute_cdp_cmd("Target.getTargets", {})["targetInfos"]
            if t["type"] == "worker" and t["url"].endswith("/headless-worker.js")]


def open_intro():
    b = Page.b
    b.get(Page.url + "/index.html")
    b.execute_async_script("snowfall.ready.then(arguments[0])")
    return b


class HeadlessInterface(unittest.TestCase):
    def headless(self, **options):
        return Page.b.execute_async_script(HEADLESS, options)

    def test_frames_text_screen_cursor_code_and_sound_equal_the_native_run(self):
        b = open_intro()
        passes = [1, 164, 333, 4186]
        ten_seconds = 10 * CHIP_RATE
        before = b.execute_script("return snowfall.state()")
        got = self.headless(frames=4186, dumpFrames=passes, audio=True, keepSamples=ten_seconds)
        self.assertNotIn("error", got)
        self.assertEqual(b.execute_script("return snowfall.state()"), before)
        want = native.run_headless(INTRO, os.path.join(WORK, "plain"), frames=4186, dumps=passes, wav=True)

        self.assertEqual(got["code"], want["code"])
        self.assertEqual(got["code"], 4)
        self.assertEqual(sorted(map(int, got["frames"])), passes)
        for p in passes:
            self.assertEqual(decode(got["frames"][str(p)]["indices"]), want["frames"][p], f"pass {p}")
        # The colours: the frame through its DAC is the native picture of the pass.
        indices = decode(got["frames"]["4186"]["indices"])
        dac = decode(got["frames"]["4186"]["dac"])
        rgb = bytes(dac_to_8(dac[3 * i + c]) for i in indices for c in range(3))
        self.assertEqual(rgb, native.png_rgb(os.path.join(WORK, "plain", "frame-004186.png")))
        self.assertEqual(decode(got["text"]), want["text"])
        self.assertEqual(got["cursor"], want["cursor"])
        self.assertEqual(want["rate"], CHIP_RATE)
        self.assertEqual(got["sampleCount"] * 2, len(want["samples"]))
        self.assertEqual(decode(got["samples"]), want["samples"][:2 * ten_seconds])

    def test_key_scripts_run_as_natively(self):
        open_intro()
        cases = {
            # A tap of A, then Esc: the show ends on the key script alone.
            "tap then esc": dict(keys=[[40, 0x1E, 0x61], [41, 0x9E, 0], [300, 0x01, 0x1B]], frames=0),
            # A space typed in the middle; the frames' own Esc ends it.
            "frames end it": dict(keys=[[90, 0x39, 0x20], [91, 0xB9, 0]], frames=200),
        }
        for name, case in cases.items():
            with self.subTest(name):
                got = self.headless(frames=case["frames"], dumpFrames=[41, 150], keys=case["keys"])
                self.assertNotIn("error", got)
                want = native.run_headless(INTRO, os.path.join(WORK, name.replace(" ", "-")),
                                           frames=case["frames"], dumps=[41, 150], keys=case["keys"])
                self.assertEqual(got["code"], want["code"])
                for p in (41, 150):
                    self.assertEqual(decode(got["frames"][str(p)]["indices"]), want["frames"][p])
                self.assertEqual(decode(got["text"]), want["text"])
                self.assertEqual(got["cursor"], want["cursor"])
                self.assertIsNone(got["samples"])

    def test_bad_arguments_are_refused(self):
        open_intro()
        sparse_keys = "(() => { const k = [[5, 0x1E, 0x61]]; k[2] = [300, 1, 27]; return k; })()"
        sparse_dumps = "(() => { const d = [1]; d[2] = 5; return d; })()"
        cases = {
            "no options object": ("null", "TypeError"),
            "options that are an array": ("[10]", "TypeError"),
            "an unknown option": ("{frames: 10, dumpframes: [1]}", "TypeError"),
            "negative frames": ("{frames: -1}", "TypeError"),
            "fractional frames": ("{frames: 2.5}", "TypeError"),
            "a pass 0 in dumpFrames": ("{frames: 10, dumpFrames: [0]}", "TypeError"),
            "a dump after the last pass": ("{frames: 10, dumpFrames: [5, 11]}", "TypeError"),
            "a sparse dump list": (f"{{frames: 10, dumpFrames: {sparse_dumps}}}", "TypeError"),
            "more frames than a call may keep": (
                "{frames: 70000, dumpFrames: Array.from({length: 70000}, (_, i) => i + 1)}", "RangeError"),
            "a key that is no triple": ("{frames: 10, keys: [[5, 1]]}", "TypeError"),
            "a sparse key list": (f"{{frames: 0, keys: {sparse_keys}}}", "TypeError"),
            "a scancode past 255": ("{frames: 10, keys: [[5, 256, 0]]}", "TypeError"),
            "nothing that ends the show": ("{frames: 0, keys: [[5, 0x1E, 0x61]]}", "TypeError"),
            "an Esc that a later key at its pass replaces": (
                "{frames: 0, keys: [[5, 1, 27], [5, 2, 0]]}", "TypeError"),
            "audio that is no boolean": ("{frames: 10, audio: 1}", "TypeError"),
            "a signal that is no AbortSignal": ("{frames: 10, signal: {aborted: true}}", "TypeError"),
        }
        for name, (options, error) in cases.items():
            with self.subTest(name):
                got = Page.b.execute_async_script("""
                  const done = arguments[0];
                  snowfall.headless(%s).then(() => done('resolved'), (e) => done(`${e.name}: ${e.message}`));
                """ % options)
                self.assertTrue(got.startswith(f"{error}: snowfall.headless:"), got)
        self.assertEqual(workers(Page.b), [])
        self.assertEqual(browser.console_errors(Page.b), [])

    def test_a_signal_cancels_a_run_and_ends_its_worker(self):
        b = open_intro()
        got = b.execute_async_script("""
          const done = arguments[0];
          const before = new AbortController();
          before.abort();
          const during = new AbortController();
          const results = [];
          const note = (p) => p.then(() => 'resolved', (e) => e.name);
          note(snowfall.headless({frames: 10, signal: before.signal})).then((r) => {
            results.push(r);
            const run = note(snowfall.headless({frames: 15190, audio: true, signal: during.signal}));
            setTimeout(() => during.abort(), 200);
            return run;
          }).then((r) => done(results.concat(r, snowfall.state().phase)));
        """)
        self.assertEqual(got, ["AbortError", "AbortError", "waiting"])
        self.wait_for_no_workers(b)

    def test_a_run_that_fails_in_its_worker_settles_and_its_worker_ends(self):
        # A broken module file (a truncated download, say) makes the worker's run fail
        # after it has started, where an exception would never reach the page by itself.
        broken = os.path.join(WORK, "broken-web")
        os.makedirs(broken, exist_ok=True)
        for name in os.listdir(WEB):
            target = os.path.join(broken, name)
            if not os.path.lexists(target) and name != "snowfall-headless.wasm":
                os.symlink(os.path.abspath(os.path.join(WEB, name)), target)
        with open(os.path.join(WEB, "snowfall-headless.wasm"), "rb") as f:
            head = f.read(4096)
        with open(os.path.join(broken, "snowfall-headless.wasm"), "wb") as f:
            f.write(head)
        with browser.served(broken) as url:
            b = Page.b
            b.get(url + "/index.html")
            b.execute_async_script("snowfall.ready.then(arguments[0])")
            got = b.execute_async_script("""
              const done = arguments[0];
              snowfall.headless({frames: 10}).then(() => done('resolved'), (e) => done(`${e.name}: ${e.message}`));
            """)
            self.assertTrue(got.startswith("Error: snowfall.headless: the run failed"), got)
            self.wait_for_no_workers(b)
            self.assertEqual(browser.console_errors(b), [])

    def wait_for_no_workers(self, b):
        deadline = time.monotonic() + 10
        while workers(b):
            self.assertLess(time.monotonic(), deadline, f"a worker stayed: {workers(b)}")
            time.sleep(0.05)


class LivePage(unittest.TestCase):
    def wait_for(self, b, script, what, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            value = b.execute_script(script)
            if value:
                return value
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.1)

    def assert_native_frame(self, shot, work):
        """The canvas of `shot` ({w, h, pass, pixels}) is blown up by whole pixels (the
        browser's smooth fit comes after it: every block of sx by sy is one colour) and its
        blocks are the native frame of its pass."""
        # The picture goes to the canvas in the show's worker, and its pass is told to the page
        # after: the canvas may be a pass or two either side of the one named.
        shown = shot["pass"]
        near = list(range(max(1, shown - 2), shown + 3))
        native.run_headless(INTRO, os.path.join(WORK, work), frames=near[-1], dumps=near)
        sx, sy = shot["w"] // 320, shot["h"] // 200
        self.assertEqual((shot["w"], shot["h"]), (320 * sx, 200 * sy))
        px = decode(shot["pixels"])
        rgb = b"".join(px[i:i + 3] for i in range(0, len(px), 4))
        blocks = bytearray()
        for y in range(200):
            rows = [rgb[3 * (y * sy + j) * shot["w"]:3 * (y * sy + j + 1) * shot["w"]] for j in range(sy)]
            self.assertEqual(rows.count(rows[0]), sy, f"row {y} is not {sy} equal rows")
            for x in range(320):
                cell = rows[0][3 * x * sx:3 * (x + 1) * sx]
                self.assertEqual(cell, cell[:3] * sx, f"pixel ({x}, {y}) is not {sx} equal columns")
                blocks += cell[:3]
        matches = [p for p in near
                   if native.png_rgb(os.path.join(WORK, work, f"frame-{p:06d}.png")) == bytes(blocks)]
        self.assertEqual(len(matches), 1, f"the canvas is none of the native frames {near}")

    def test_browsers_that_cannot_hand_the_canvas_over_draw_the_same_picture(self):
        # Where a canvas cannot go to a worker, the worker's image comes to the page; where
        # there is no image renderer either, the page draws the worker's pixels.
        cases = {
            "an image from the worker": "delete HTMLCanvasElement.prototype.transferControlToOffscreen;",
            "the worker's pixels": """
              delete HTMLCanvasElement.prototype.transferControlToOffscreen;
              const getContext = HTMLCanvasElement.prototype.getContext;
              HTMLCanvasElement.prototype.getContext = function (type, options) {
                return type === 'bitmaprenderer' ? null : getContext.call(this, type, options);
              };""",
        }
        b = Page.b
        for name, script in cases.items():
            with self.subTest(name):
                added = b.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
                try:
                    b.get(Page.url + "/index.html")
                    b.execute_async_script("snowfall.ready.then(arguments[0])")
                    b.find_element("id", "stage").click()
                    self.wait_for(b, "return snowfall.state().pass > 100", "the show did not start")
                    shot = b.execute_script(B64 + """
                      const c = document.getElementById('screen');
                      return {w: c.width, h: c.height, pass: snowfall.figures().shownPass, pixels: b64(canvasPixels())};
                    """)
                    self.assert_native_frame(shot, name.replace(" ", "-").replace("'", ""))
                    self.assertEqual(browser.console_errors(b), [])
                finally:
                    b.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)

    def test_live_show_frame_no_long_tasks_then_esc_to_the_end_screen(self):
        b = Page.b
        b.get(Page.url + "/index.html")
        b.execute_script("""
          window.longTasks = [];
          new PerformanceObserver((l) => longTasks.push(...l.getEntries().map((e) => [e.startTime, e.duration])))
            .observe({type: 'longtask'});
        """)
        b.execute_async_script("snowfall.ready.then(arguments[0])")
        self.assertEqual(b.execute_script("return snowfall.state()")["phase"], "waiting")
        clicked = b.execute_script("return performance.now()")
        b.find_element("id", "stage").click()

        deadline = time.monotonic() + 60
        while b.execute_script("return snowfall.state().pass") < 250:
            self.assertLess(time.monotonic(), deadline, "the show did not reach pass 250")
            time.sleep(0.2)
        # The capture is a task of its own on the page's thread; its time is left out of the
        # long tasks looked at below.
        shot = b.execute_script(B64 + """
          const t0 = performance.now();
          const c = document.getElementById('screen');
          const px = canvasPixels();
          const shot = {w: c.width, h: c.height, pass: snowfall.figures().shownPass, state: snowfall.state(),
                        pixels: b64(px)};
          window.captured = [t0, performance.now()];
          return shot;
        """)
        self.assertEqual(shot["state"]["phase"], "show")
        self.assert_native_frame(shot, "live")

        # A hidden page holds the show and its sound: hidden for half a second of the other
        # tab's time, it is where it was, and it goes on without a short sound.
        b.execute_script("""
          window.seen = [];
          document.addEventListener('visibilitychange', () =>
              seen.push([document.visibilityState, snowfall.state().pass, performance.now(),
                         snowfall.figures().underruns]));
        """)
        show_tab = b.current_window_handle
        b.switch_to.new_window("tab")
        b.execute_async_script("setTimeout(arguments[0], 500)")
        b.close()
        b.switch_to.window(show_tab)
        seen = self.wait_for(b, "return seen.length >= 2 && seen", "the page was not hidden and shown again")
        (hidden, pass_hidden, t_hidden, short), (shown_again, pass_shown, t_shown, _) = seen[:2]
        self.assertEqual((hidden, shown_again), ("hidden", "visible"))
        self.assertGreater(t_shown - t_hidden, 400)
        # (Half a second is 35 passes; the page hears the pass from the show's worker a
        # moment late, so one either side.)
        self.assertLessEqual(pass_shown - pass_hidden, 2)
        self.wait_for(b, "return snowfall.state().pass >= %d" % (pass_shown + 70), "the show did not go on")
        # (The capture above held the page's thread long enough to leave the sound short.)
        self.assertEqual(b.execute_script("return snowfall.figures().underruns"), short)

        b.find_element("tag name", "body").send_keys("\ue00c")  # Escape
        deadline = time.monotonic() + 20
        while b.execute_script("return snowfall.state().phase") != "end":
            self.assertLess(time.monotonic(), deadline, "Esc did not end the show")
            time.sleep(0.1)
        native.run_headless(INTRO, os.path.join(WORK, "end"), frames=10)
        text_rgb = native.png_rgb(os.path.join(WORK, "end", "textscreen.png"))
        # The screen as the dump has it (which leaves the cursor out), but for the cursor.
        with open(os.path.join(WORK, "end", "cursor.txt")) as f:
            row, column = native_cursor = [int(v) for v in f.read().split()]
        self.assertEqual(native_cursor, [18, 1])
        under = {(column * 9 + x, row * 16 + line) for x in range(8) for line in (13, 14)}

        def outside_cursor(rgb):
            return bytes(v for i, v in enumerate(rgb) if ((i // 3) % 720, (i // 3) // 720) not in under)
        # The show's worker says the end before its next frame reaches the canvas: on a loaded
        # machine the canvas may show the picture a moment longer, so look again until it has
        # drawn the end screen.
        deadline = time.monotonic() + 10
        while True:
            end = b.execute_script(B64 + """
              const c = document.getElementById('screen');
              return {w: c.width, h: c.height, state: snowfall.state(), status: document.getElementById('status').textContent,
                      pixels: b64(canvasPixels()), longTasks,
                      captured};
            """)
            sx, sy = end["w"] // 720, end["h"] // 400
            px = decode(end["pixels"])
            sampled = bytes(px[4 * ((y * sy + sy // 2) * end["w"] + x * sx + sx // 2) + c]
                            for y in range(400) for x in range(720) for c in range(3))
            if outside_cursor(sampled) == outside_cursor(text_rgb) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(end["state"]["code"], 4)
        self.assertIn("4", end["status"])
        self.assertEqual(outside_cursor(sampled), outside_cursor(text_rgb))
        # The cursor blinks, as the VGA's does: over a second its two scan lines are seen
        # both in the cell's colour (the attribute's white) and as the dump has them.
        seen = set()
        deadline = time.monotonic() + 5
        while len(seen) < 2:
            self.assertLess(time.monotonic(), deadline, f"the cursor did not blink: seen {seen}")
            cell = b.execute_script(B64 + """
              const [x0, y0, sx, sy] = arguments;
              const c = document.getElementById('screen');
              const px = canvasPixels();
              const out = [];
              for (const line of [13, 14])
                for (let x = 0; x < 8; x++) {
                  const at = 4 * (((y0 + line) * sy + (sy >> 1)) * c.width + (x0 + x) * sx + (sx >> 1));
                  out.push(px[at], px[at + 1], px[at + 2]);
                }
              return out;
            """, column * 9, row * 16, sx, sy)
            dump = bytes(v for y in (13, 14) for x in range(8)
                         for v in text_rgb[3 * ((row * 16 + y) * 720 + column * 9 + x):][:3])
            state = "off" if bytes(cell) == dump else "on" if set(cell) == {255} else f"other {cell[:6]}"
            seen.add(state)
            time.sleep(0.05)
        self.assertEqual(seen, {"on", "off"})
        # Left out: the test's own capture, and the browser's work of hiding the page and
        # bringing it back.
        left_out = [end["captured"], [t_hidden - 100, t_shown + 300]]
        long_tasks = [t for t in end["longTasks"] if t[0] >= clicked and t[1] > 50 and
                      not any(t[0] < b1 and t[0] + t[1] > b0 for b0, b1 in left_out)]
        self.assertEqual(long_tasks, [], f"clicked at {clicked:.0f} ms; left out {left_out}")
        self.assertEqual(browser.console_errors(b), [])


class Controls(unittest.TestCase):
    """What a visitor does with the page beyond watching: keys in bursts, the controls, the
    end and watching again, at a desktop's size and a phone's."""

    def start(self, b):
        b.get(Page.url + "/index.html")
        b.execute_async_script("snowfall.ready.then(arguments[0])")
        b.find_element("id", "stage").click()
        self.wait_for(b, "return snowfall.state().pass > 20", "the show did not start")

    def wait_for(self, b, script, what, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            value = b.execute_script(script)
            if value:
                return value
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def test_a_burst_of_keys_does_not_hold_up_esc(self):
        b = Page.b
        self.start(b)
        # 400 taps at once, as a hand on the keyboard or a stuck key would give, then Esc.
        at_esc = b.execute_script("""
          for (let i = 0; i < 400; i++)
            for (const type of ['keydown', 'keyup'])
              window.dispatchEvent(new KeyboardEvent(type, {code: 'KeyA', key: 'a'}));
          window.dispatchEvent(new KeyboardEvent('keydown', {code: 'Escape', key: 'Escape'}));
          return snowfall.state().pass;
        """)
        end = self.wait_for(b, "const s = snowfall.state(); return s.phase === 'end' && s", "Esc did not end the show")
        self.assertEqual(end["code"], 4)
        # Passes, not seconds: Esc is seen within half a second of the show's own time of
        # being pressed (the 800 events before it still have to be looked at), not 800 key
        # tests later, as when every event waited its turn.
        self.assertLessEqual(end["pass"] - at_esc, 35)
        self.assertEqual(browser.console_errors(b), [])

    def test_the_end_button_a_long_press_and_watching_again(self):
        from selenium.webdriver.common.action_chains import ActionChains
        b = Page.b
        self.start(b)
        self.wait_for(b, "return snowfall.state().pass > 150", "the show did not go on")
        # The controls fade while the pointer rests; a move brings them back.
        ActionChains(b).move_to_element(b.find_element("id", "stage")).move_by_offset(5, 5).perform()
        end_button = b.find_element("id", "end")
        self.assertTrue(end_button.is_displayed())
        end_button.click()
        first = self.wait_for(b, "const s = snowfall.state(); return s.phase === 'end' && s", "End did not end the show")
        self.assertEqual(first["code"], 4)
        self.assertFalse(end_button.is_displayed())
        self.assertTrue(b.find_element("id", "again").is_displayed())

        # A modifier alone does not start it again; another key does, from the first pass.
        b.execute_script("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'ShiftLeft', key: 'Shift'}))")
        self.assertEqual(b.execute_script("return snowfall.state().phase"), "end")
        b.execute_script("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyX', key: 'x'}))")
        again = self.wait_for(b, "const s = snowfall.state(); return s.phase === 'show' && s.pass > 0 && s",
                              "a key did not start the show again")
        self.assertIsNone(again["code"])
        self.assertLess(again["pass"], 100)  # from the start, not from where it ended

        # A long press on the picture ends it, and letting go is not taken as a click to
        # watch again.
        stage = b.find_element("id", "stage")
        ActionChains(b).click_and_hold(stage).pause(1.2).release().perform()
        self.wait_for(b, "return snowfall.state().phase === 'end'", "a long press did not end the show")
        b.execute_async_script("setTimeout(arguments[0], 300)")
        self.assertEqual(b.execute_script("return snowfall.state().phase"), "end")
        # And a click watches it again.
        stage.click()
        self.wait_for(b, "return snowfall.state().phase === 'show'", "a click did not start the show again")
        self.assertEqual(browser.console_errors(b), [])

    def test_a_click_before_the_program_has_loaded_starts_it_once_loaded(self):
        b = Page.b
        b.get(Page.url + "/index.html")
        # At once, before snowfall.ready (the module is still compiling in the worker).
        early = b.execute_script("""
          window.readyAtClick = false;
          snowfall.ready.then(() => { window.readyAtClick = true; });
          document.getElementById('stage').click();
          return readyAtClick;
        """)
        self.assertFalse(early)
        self.wait_for(b, "return snowfall.state().phase === 'show' && snowfall.state().pass > 20",
                      "an early click did not start the show")
        self.assertEqual(browser.console_errors(b), [])

    def test_mute_and_volume(self):
        b = Page.b
        self.start(b)
        self.assertEqual(b.execute_script("return snowfall.figures().volume"), 1)
        mute = b.find_element("id", "mute")
        mute.click()
        self.assertEqual(mute.get_attribute("aria-pressed"), "true")
        self.assertEqual(b.execute_script("return snowfall.figures().volume"), 0)
        # A click on a control is not a click on the show, and leaves no focus to catch keys.
        self.assertEqual(b.execute_script("return snowfall.state().phase"), "show")
        self.assertNotEqual(b.execute_script("return document.activeElement.id"), "mute")
        mute.click()
        self.assertEqual(b.execute_script("return snowfall.figures().volume"), 1)
        b.execute_script("""
          const v = document.getElementById('volume');
          v.value = 0.25;
          v.dispatchEvent(new Event('input', {bubbles: true}));
        """)
        self.assertEqual(b.execute_script("return snowfall.figures().volume"), 0.25)
        # Kept for the next visit.
        b.refresh()
        b.execute_async_script("snowfall.ready.then(arguments[0])")
        self.assertEqual(b.execute_script("return snowfall.figures().volume"), 0.25)
        b.execute_script("localStorage.clear()")

    def test_an_upright_phone_has_the_controls_under_the_picture(self):
        b = Page.b
        # A phone of 390 by 844 CSS pixels at three device pixels each, with touch.
        b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        b.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
        try:
            b.get(Page.url + "/index.html")
            b.execute_async_script("snowfall.ready.then(arguments[0])")
            self.assertIn("Tap", b.find_element("id", "invite").text)
            b.execute_script("document.getElementById('stage').click()")
            self.wait_for(b, "return snowfall.state().pass > 20", "the show did not start")
            got = b.execute_script("""
              const r = (id) => document.getElementById(id).getBoundingClientRect();
              const c = document.getElementById('screen');
              return {screen: r('screen'), end: r('end'), mute: r('mute'), height: innerHeight,
                      width: innerWidth, canvas: [c.width, c.height]};
            """)
            screen, end, mute = got["screen"], got["end"], got["mute"]
            self.assertEqual((got["width"], got["height"]), (390, 844))
            self.assertEqual(round(screen["width"]), 390)
            # Sharp at the device's pixels: 1170 of them across, 3 per CSS pixel, covered by
            # whole-pixel blocks (4 across, 5 down) that the browser shrinks.
            self.assertEqual(got["canvas"], [320 * 4, 200 * 5])
            for button in (end, mute):
                self.assertGreaterEqual(button["top"], screen["bottom"])  # below the picture
                self.assertGreater(button["top"], got["height"] / 2)       # in the thumb's half
                self.assertGreaterEqual(button["height"], 44)               # a finger's size
            self.assertEqual(browser.console_errors(b), [])
        finally:
            b.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
            b.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


if __name__ == "__main__":
    chromium, driver = browser.binaries()
    if not chromium or not driver:
        print("SKIP: chromium or chromedriver is not installed")
        sys.exit(browser.SKIP)
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)  # then test names, if any
