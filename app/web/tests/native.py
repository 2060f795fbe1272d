"""The native intro's headless dumps, to hold the pages' results against."""
import os
import subprocess
import wave


def run_headless(intro, work, frames=0, dumps=(), keys=None, wav=False):
    """Runs `intro --headless` in `work`; returns {code, frames: {pass: bytes}, text, cursor, samples}."""
    os.makedirs(work, exist_ok=True)
    args = [intro, "--headless", "--end-screen", "none", "--dump-dir", work]
    if frames:
        args += ["--frames", str(frames)]
    if dumps:
        args += ["--dump-frames", ",".join(map(str, dumps))]
    if keys is not None:
        script = os.path.join(work, "keys.txt")
        with open(script, "w") as f:
            f.writelines(f"{p} {s} {c}\n" for p, s, c in keys)
        args += ["--keys", script]
    if wav:
        args += ["--wav", os.path.join(work, "song.wav"), "--rate", "native"]
    code = subprocess.run(args, stdout=subprocess.DEVNULL).returncode
    out = {"code": code, "frames": {}}
    for p in dumps:
        with open(os.path.join(work, f"frame-{p:06d}.raw"), "rb") as f:
            out["frames"][p] = f.read()
    with open(os.path.join(work, "textscreen.raw"), "rb") as f:
        out["text"] = f.read()
    with open(os.path.join(work, "cursor.txt")) as f:
        out["cursor"] = [int(v) for v in f.read().split()]
    if wav:
        out["wav"] = os.path.join(work, "song.wav")
        with wave.open(out["wav"]) as w:
            out["rate"] = w.getframerate()
            out["samples"] = w.readframes(w.getnframes())  # 16-bit little-endian mono
    return out


def png_rgb(path):
    """The RGB bytes of a PNG (through ImageMagick, which the set-up installs)."""
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          stdout=subprocess.PIPE).stdout
