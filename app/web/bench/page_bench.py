"""The web page's figures, in headless Chromium (a benchmark: run by hand, never as a test).

  page_bench.py INTRO WEBDIR [--live-seconds S] [--player SONG]

- the size of every file the intro page loads;
- the whole headless show (15,190 passes) in the browser against the native intro in one
  run, without and with audio;
- the live show for S seconds (default 60): the share of the page's main thread that is
  busy (Chromium's own task time), its long tasks (over 50 ms), how far the program runs
  ahead of the sound and with the browser's output latency on top the time from a sample's
  writing to its output, and the worklet's underruns.

With --player, the player page instead: SONG played for S seconds, with the same figures of
its main thread (busy share, long tasks), then seeks with the seek bar to places through the
song: the time from the seek to the first samples of the place sought reaching the worklet's
port (the first seek renders from the start, or from the snapshots the worker indexed while
it played).

Run it on two builds of the pages one after the other (the machine's load changes) to
compare them.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import browser  # noqa: E402

PASSES = 15190


def native_seconds(intro, audio, work):
    args = [intro, "--headless", "--frames", str(PASSES), "--end-screen", "none"]
    if audio:
        args += ["--wav", os.path.join(work, "bench.wav"), "--rate", "native"]
    start = time.perf_counter()
    code = subprocess.run(args, stdout=subprocess.DEVNULL).returncode
    assert code == 4, f"intro ended with {code}"
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("intro")
    p.add_argument("web")
    p.add_argument("--live-seconds", type=float, default=60)
    p.add_argument("--player", metavar="SONG")
    a = p.parse_args()
    work = os.path.join(a.web, "..", "web-bench")
    os.makedirs(work, exist_ok=True)
    if a.player:
        player_page(a)
        return

    with browser.served(a.web) as url, browser.browser() as b:
        b.get(url + "/index.html")
        b.execute_async_script("snowfall.ready.then(arguments[0])")
        files = b.execute_script("""
          const nav = performance.getEntriesByType('navigation')[0];
          return [[nav.name, nav.decodedBodySize]].concat(performance.getEntriesByType('resource')
              .map((e) => [e.name, e.decodedBodySize]));
        """)
        # The worklet is fetched by the audio thread and the show's worker loads the module's
        # script: the page does not see them, so they are named here.
        names = {os.path.basename(n.split("?")[0]) or "index.html" for n, _ in files}
        names |= {"sound-worklet.js", "live-worker.js", "worklet-feed.js", "snowfall-intro.js"} & set(os.listdir(a.web))
        print("Files the intro page loads (uncompressed bytes):")
        total = 0
        for name in sorted(names):
            size = os.path.getsize(os.path.join(a.web, name))
            total += size
            print(f"  {name:24} {size:8,}")
        print(f"  {'total':24} {total:8,}")

        startup = min(b.execute_async_script("""
          const done = arguments[0];
          const t0 = performance.now();
          snowfall.headless({frames: 1}).then(() => done((performance.now() - t0) / 1000));
        """) for _ in range(3))
        print(f"The headless show, {PASSES:,} passes (each the best of two; a run of one pass, "
              f"the worker's start-up, takes {startup:.2f} s):")
        for audio in (False, True):
            nat = min(native_seconds(a.intro, audio, work) for _ in range(2))
            web = min(b.execute_async_script("""
              const [audio, done] = arguments;
              const t0 = performance.now();
              snowfall.headless({frames: %d, audio}).then(() => done((performance.now() - t0) / 1000));
            """ % PASSES, audio) for _ in range(2))
            print(f"  {'with' if audio else 'without'} audio: native {nat:.2f} s, browser {web:.2f} s, "
                  f"{web / nat:.2f} x native")

        b.execute_script("""
          window.longTasks = [];
          new PerformanceObserver((l) => longTasks.push(...l.getEntries().map((e) => [e.startTime, e.duration])))
            .observe({type: 'longtask'});
        """)
        b.execute_cdp_cmd("Performance.enable", {"timeDomain": "timeTicks"})
        b.find_element("id", "stage").click()
        while b.execute_script("return snowfall.state().phase") != "show":
            time.sleep(0.05)
        time.sleep(2)  # past the start, whose sound was made before the click

        def task_seconds():
            m = b.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
            return {x["name"]: x["value"] for x in m}

        # Sampled in the page, and the page left alone meanwhile: the driver's own calls are
        # tasks on its main thread too.
        b.execute_script("window.aheadMs = []; setInterval(() => aheadMs.push(snowfall.figures().aheadMs), 100);")
        m0, w0 = task_seconds(), time.perf_counter()
        t0 = b.execute_script("return performance.now()")
        time.sleep(a.live_seconds)
        m1, w1 = task_seconds(), time.perf_counter()
        ahead = b.execute_script("return aheadMs")
        long_tasks = [d for t, d in b.execute_script("return longTasks") if t >= t0 and d > 50]
        f = b.execute_script("return snowfall.figures()")
        wall = w1 - w0
        busy = m1["TaskDuration"] - m0["TaskDuration"]
        script = m1["ScriptDuration"] - m0["ScriptDuration"]
        print(f"The live show for {wall:.0f} s (from pass {f['shownPass'] - int(wall * 70)} or so):")
        print(f"  main thread busy {100 * busy / wall:.1f} % (scripts {100 * script / wall:.1f} %)")
        print(f"  long tasks (over 50 ms): {len(long_tasks)}"
              + (f", the longest {max(long_tasks):.0f} ms" if long_tasks else ""))
        mean = sum(ahead) / len(ahead)
        print(f"  ahead of the sound: mean {mean:.1f} ms, max {max(ahead):.1f} ms; "
              f"the browser's output latency {f['outputLatencyMs']:.1f} ms on top")
        print(f"  from write to output: mean {mean + f['outputLatencyMs']:.1f} ms, "
              f"max {max(ahead) + f['outputLatencyMs']:.1f} ms")
        print(f"  context at {f['contextRate']} Hz; underruns {f['underruns']}")


def main_thread(b):
    """Starts counting the page's long tasks and its main thread's task time; the figures since
    then, when the function it gives back is called."""
    b.execute_script("""
      window.longTasks = [];
      new PerformanceObserver((l) => longTasks.push(...l.getEntries().map((e) => [e.startTime, e.duration])))
        .observe({type: 'longtask'});
    """)
    b.execute_cdp_cmd("Performance.enable", {"timeDomain": "timeTicks"})

    def metrics():
        m = b.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {x["name"]: x["value"] for x in m}

    m0, w0 = metrics(), time.perf_counter()
    t0 = b.execute_script("return performance.now()")

    def figures():
        m1, w1 = metrics(), time.perf_counter()
        wall = w1 - w0
        long_tasks = [d for t, d in b.execute_script("return longTasks") if t >= t0 and d > 50]
        return {"wall": wall, "busy": (m1["TaskDuration"] - m0["TaskDuration"]) / wall,
                "script": (m1["ScriptDuration"] - m0["ScriptDuration"]) / wall, "long": long_tasks}
    return figures


def player_page(a):
    with browser.served(a.web) as url, browser.browser() as b:
        b.get(url + "/player.html")
        b.find_element("id", "file").send_keys(os.path.abspath(a.player))
        while b.execute_script("return document.getElementById('deck').hidden"):
            time.sleep(0.05)
        # Each message to the worklet, as it goes: a seek's first samples follow its flush.
        b.execute_script("""
          window.flushedAt = 0; window.seekAnswers = [];
          const feed = SnowfallSound.feed;
          SnowfallSound.feed = (sound) => {
            const worklet = feed(sound), ours = new MessageChannel();
            ours.port1.onmessage = (e) => {
              if (e.data.flush) window.flushedAt = 1;
              else if (e.data.samples && window.flushedAt === 1) {
                window.flushedAt = 2;
                window.seekAnswers.push(performance.now() - window.seekAskedAt);
              }
              worklet.postMessage(e.data);
            };
            worklet.onmessage = (e) => ours.port1.postMessage(e.data);
            return ours.port2;
          };
        """)
        b.find_element("id", "play").click()
        time.sleep(2)  # past the start
        figures = main_thread(b)
        time.sleep(a.live_seconds)
        f = figures()
        print(f"The player page playing {os.path.basename(a.player)} for {f['wall']:.0f} s:")
        print(f"  main thread busy {100 * f['busy']:.1f} % (scripts {100 * f['script']:.1f} %)")
        print(f"  long tasks (over 50 ms): {len(f['long'])}"
              + (f", the longest {max(f['long']):.0f} ms" if f['long'] else ""))
        places = (200, 60, 5, 120)
        for s in places:
            b.execute_script("""
              window.seekAskedAt = performance.now();
              const s = document.getElementById('seek');
              s.value = arguments[0];
              s.dispatchEvent(new Event('change'));
            """, s)
            while b.execute_script("return window.seekAnswers.length") < places.index(s) + 1:
                time.sleep(0.01)
            time.sleep(0.5)
        answers = b.execute_script("return window.seekAnswers")
        print("  a seek to " + ", ".join(f"{s // 60}:{s % 60:02d} {a:.0f} ms" for s, a in zip(places, answers))
              + " (from the seek bar's change to the place's first samples at the worklet's port)")


if __name__ == "__main__":
    main()
