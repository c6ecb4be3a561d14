"""Runs the five benchmarks and writes their table (scripts/bench.sh calls this).

    run_bench.py --native DIR --win64 DIR --win32 DIR --out FILE [--quick | --smoke]

The Wine side runs in a prefix of the e2e harness's (tests/e2e/harness), copied from its
template, on an Xvfb of the harness's large enough for a 1920 x 1080 window; the inputs come
from the harness's file server. Every comparison is made in the same run, on the same input,
interleaved, so that the load of the machine falls on both sides alike.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import https_bench  # beside this file
import scale_bench  # beside this file
from results import write_results  # beside this file

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402  (the e2e tests' prefix, servers and waits)

BENCH_DIR_WIN = "C:\\bench"
INSTALL_DIR_WIN = "C:\\bench\\tov"
MCL_DLL = "libmcl-2.2.5.dll"
MIB = 1024 * 1024
SCREEN = (2560, 1600)  # room for a 1920 x 1080 window (the tests' screen is 1280 x 1024)


class BenchError(Exception):
    pass


START = time.monotonic()


def log(text):
    print("bench: [%5.1f s] %s" % (time.monotonic() - START, text), file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def run(argv, timeout, env=None, stem="run", work=None):
    """Runs a program with its output through files (Wine's services keep pipes open)."""
    out_path = os.path.join(work, stem + ".out")
    err_path = os.path.join(work, stem + ".err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        try:
            proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  env=env, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise BenchError("%s timed out after %d s" % (os.path.basename(argv[0]), timeout))
    with open(out_path, "rb") as f:
        out_text = f.read().decode("latin-1")
    with open(err_path, "rb") as f:
        err_text = f.read().decode("latin-1")
    if proc.returncode != 0:
        raise BenchError("%s failed (%d): %s %s" % (" ".join(argv[:3]), proc.returncode,
                                                     out_text.strip(), err_text.strip()))
    return out_text


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith(("{", "["))]


# --- inputs -------------------------------------------------------------

def make_pictures(folder, scale):
    """A 1920 x 1080 JPEG, a 3840 x 2160 PNG with alpha, a 1280 x 720 GIF and a 4000 x 3000
    JPEG for the fit (at scale)."""
    script = r"""
import random, sys
from PIL import Image, ImageDraw, ImageFilter
def scene(w, h, seed):
    rnd = random.Random(seed)
    grad = Image.linear_gradient("L").resize((w, h))
    img = Image.merge("RGB", (grad, grad.rotate(90).resize((w, h)), Image.new("L", (w, h), 90)))
    d = ImageDraw.Draw(img)
    for _ in range(300):
        x, y, r = rnd.randrange(w), rnd.randrange(h), rnd.randrange(4, max(5, w // 8))
        d.ellipse((x - r, y - r, x + r, y + r),
                  fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    img = img.filter(ImageFilter.GaussianBlur(3))
    return Image.blend(img, Image.effect_noise((w, h), 24).convert("RGB"), 0.12)
out, s = sys.argv[1], float(sys.argv[2])
size = lambda w, h: (max(8, int(w * s)), max(8, int(h * s)))
scene(*size(1920, 1080), 1).save(out + "/picture.jpg", quality=90)
png = scene(*size(3840, 2160), 2).convert("RGBA")
png.putalpha(Image.linear_gradient("L").resize(png.size).point(lambda v: 128 + v // 2))
png.save(out + "/picture.png")
scene(*size(1280, 720), 3).quantize(256).save(out + "/picture.gif")
scene(*size(4000, 3000), 4).save(out + "/photo.jpg", quality=90)
"""
    subprocess.run(["/usr/bin/python3", "-c", script, folder, str(scale)], check=True,
                   stdin=subprocess.DEVNULL, timeout=300)


# --- 1. HTTP transfer ------------------------------------------------------------------

def vm_hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, ValueError):
        pass
    return 0


def timed_curl(argv, size, work):
    """curl's own time and its sampled high-water mark."""
    out_path = os.path.join(work, "curl.out")
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out)
        peak = 0
        while proc.poll() is None:  # curl's own high-water mark, sampled while it runs
            peak = max(peak, vm_hwm_kib(proc.pid))
            time.sleep(0.002)
    with open(out_path) as f:
        seconds, got = f.read().split()
    if proc.returncode != 0 or int(got) != size:
        raise BenchError("curl failed (%d) or fetched %s bytes" % (proc.returncode, got))
    return float(seconds), peak


def trust_test_authority(wine, work):
    """A test authority for loopback TLS, trusted by this run's prefix only (curl gets it with
    --cacert); returns the authority's, the server's certificate and the server's key files."""
    tls_dir = os.path.join(work, "tls")
    os.makedirs(tls_dir)
    ca, leaf, key = https_bench.make_certificates(tls_dir)
    trusted = json_lines(wine_run(wine, [BENCH_DIR_WIN + "\\tov_fetch.exe", "trust",
                                   harness.unix_to_wine(ca)], 120, "wine-trust"))
    if trusted != [{"ok": True}]:
        raise BenchError("the test authority could not be trusted in the prefix")
    return ca, leaf, key


def bench_http(cfg, server, wine, work, tls):
    body = os.path.join(cfg.serve, "body.bin")
    size = cfg.body_mib * MIB
    with open(body, "wb") as f:
        for _ in range(size // MIB):  # in pieces: our own RSS is inherited by what we start
            f.write(os.urandom(MIB))
    url = server.url("body.bin")
    ours_bin = os.path.join(cfg.native, "bench", "tov_bench_http")
    huge_env = dict(os.environ, GLIBC_TUNABLES="glibc.malloc.hugetlb=1")
    ours_file = os.path.join(work, "body-ours.bin")
    curl_file = os.path.join(work, "body-curl.bin")
    wine_file = BENCH_DIR_WIN + "\\body.bin"
    keys = ("ours", "ours_huge", "ours_file", "curl", "curl_file", "wine_ours", "wine_winhttp",
            "curl_https", "wine_https", "wine_winhttp_https")
    samples = {key: [] for key in keys}
    touch = []

    def ours(env, *extra):
        lines = json_lines(run([ours_bin, url, "1"] + list(extra), 120, env, "http", work))
        fetch = lines[-1]
        if fetch["bytes"] != size:
            raise BenchError("our client fetched %d bytes of %d" % (fetch["bytes"], size))
        return fetch["seconds"], fetch["peak_rss_kib"] - lines[0]["base_rss_kib"]

    def on_wine(program, *args):
        fetch = json_lines(wine_run(wine, [BENCH_DIR_WIN + "\\" + program, url] + list(args), 300,
                                    "wine-http"))[-1]
        if fetch["bytes"] != size:
            raise BenchError("%s fetched %d bytes of %d" % (program, fetch["bytes"], size))
        return fetch["seconds"], 0

    # The same body over loopback TLS.
    ca, leaf, key = tls
    with open(body, "rb") as f:
        tls_url = "https://localhost:%d/body.bin" % https_bench.serve(leaf, key, f.read())

    def ours_https():
        fetch = json_lines(wine_run(wine, [BENCH_DIR_WIN + "\\tov_fetch.exe", "get", tls_url], 300,
                                    "wine-https"))[-1]
        if not fetch.get("ok") or fetch["size"] != size:
            raise BenchError("our client over TLS failed: %r" % fetch)
        return fetch["ms"] / 1000, 0

    def winhttp_https():
        fetch = json_lines(wine_run(wine, [BENCH_DIR_WIN + "\\tov_bench_winhttp.exe", tls_url,
                                     wine_file, "1"], 300, "wine-https"))[-1]
        if fetch["bytes"] != size:
            raise BenchError("WinHTTP over TLS fetched %d bytes of %d" % (fetch["bytes"], size))
        return fetch["seconds"], 0

    for round_ in range(cfg.http_rounds):
        # One process per fetch, each with a new connection, as curl does.
        samples["ours"].append(ours(None))
        samples["ours_huge"].append(ours(huge_env))
        samples["ours_file"].append(ours(None, "--file", ours_file))
        samples["curl"].append(timed_curl(["curl", "-s", "-S", "-o", "/dev/null", "-w",
                                           "%{time_total} %{size_download}", url], size, work))
        samples["curl_file"].append(timed_curl(["curl", "-s", "-S", "-o", curl_file, "-w",
                                                "%{time_total} %{size_download}", url],
                                               size, work))
        if os.path.getsize(curl_file) != size or os.path.getsize(ours_file) != size:
            raise BenchError("a body file has the wrong size")
        samples["wine_ours"].append(on_wine("tov_bench_http.exe", "1", "--file", wine_file))
        samples["wine_winhttp"].append(on_wine("tov_bench_winhttp.exe", wine_file, "1"))
        samples["curl_https"].append(timed_curl(["curl", "-s", "-S", "--cacert", ca, "-o",
                                                 "/dev/null", "-w",
                                                 "%{time_total} %{size_download}", tls_url],
                                                size, work))
        samples["wine_https"].append(ours_https())
        samples["wine_winhttp_https"].append(winhttp_https())
        line = json_lines(run([ours_bin, "--touch", str(size)], 60, None, "touch", work))[-1]
        touch.append(line["seconds"])
    out = {"size": size, "rounds": cfg.http_rounds, "touch_s": median(touch)}
    for key in keys:
        out[key + "_s"] = median([t for t, _ in samples[key]])
        out[key + "_rss_kib"] = max(r for _, r in samples[key])
    out["ratio"] = out["curl_s"] / out["ours_s"]
    out["ratio_huge"] = out["curl_s"] / out["ours_huge_s"]
    out["ratio_file"] = out["curl_file_s"] / out["ours_file_s"]
    out["ratio_wine"] = out["wine_winhttp_s"] / out["wine_ours_s"]
    out["ratio_https"] = out["curl_https_s"] / out["wine_https_s"]
    out["ratio_wine_https"] = out["wine_winhttp_https_s"] / out["wine_https_s"]
    return out


def bench_refetch(cfg, server, wine, work):
    """What a refresh after the first fetches: an 8 MiB body again and again into the download
    buffer that keeps its memory, then into the file, in one process over its kept connection;
    curl -o FILE of the same body in the same rounds; under Wine our client and WinHTTP doing
    the same. The first fetch of each process (fresh buffer) is not counted."""
    size = cfg.refetch_mib * MIB
    body = os.path.join(cfg.serve, "refetch.bin")
    with open(body, "wb") as f:
        for _ in range(cfg.refetch_mib):
            f.write(os.urandom(MIB))
    url = server.url("refetch.bin")
    ours_bin = os.path.join(cfg.native, "bench", "tov_bench_http")
    ours_file = os.path.join(work, "refetch-ours.bin")
    curl_file = os.path.join(work, "refetch-curl.bin")
    wine_file = BENCH_DIR_WIN + "\\refetch.bin"
    count = str(cfg.refetch_count + 1)
    samples = {"ours": [], "curl": [], "wine_ours": [], "wine_winhttp": []}

    def fetches(lines, who):
        got = [line for line in lines if "seconds" in line]
        if len(got) != int(count) or any(line["bytes"] != size for line in got):
            raise BenchError("%s did not fetch the body %s times" % (who, count))
        return [line["seconds"] for line in got[1:]]

    for _ in range(cfg.refetch_rounds):
        samples["ours"] += fetches(json_lines(run(
            [ours_bin, url, count, "--keep-alive", "--file", ours_file], 300, None, "refetch",
            work)), "our client")
        for _ in range(cfg.refetch_count):
            samples["curl"].append(timed_curl(["curl", "-s", "-S", "-o", curl_file, "-w",
                                               "%{time_total} %{size_download}", url],
                                              size, work)[0])
        samples["wine_ours"] += fetches(json_lines(wine_run(wine, 
            [BENCH_DIR_WIN + "\\tov_bench_http.exe", url, count, "--keep-alive", "--file",
             wine_file], 300, "wine-refetch")), "our client under Wine")
        samples["wine_winhttp"] += fetches(json_lines(wine_run(wine, 
            [BENCH_DIR_WIN + "\\tov_bench_winhttp.exe", url, wine_file, count], 300,
            "wine-refetch")), "WinHTTP")
    out = {"size": size, "count": cfg.refetch_count, "rounds": cfg.refetch_rounds}
    for key, values in samples.items():
        out[key + "_s"] = median(values)
    out["ratio"] = out["curl_s"] / out["ours_s"]
    out["ratio_wine"] = out["wine_winhttp_s"] / out["wine_ours_s"]
    return out


# --- Wine ------------------------------------------------------------------------------

BENCH_PROGRAMS = ("tov_bench_refresh.exe", "tov_bench_minimal.exe", "tov_bench_probe.exe",
                  "tov_bench_http.exe", "tov_bench_winhttp.exe", "tov_fetch.exe",
                  "tov_bench_scale.exe", "tov_bench_frames.exe", MCL_DLL)


def open_prefix(cfg, screen):
    """A prefix of the harness's on the benchmark's screen, the programs in C:\\bench, the
    widget installed in C:\\bench\\tov. No tov_inspect runs beside what is measured."""
    bin_dir = os.path.join(cfg.win64, "bin")
    wine = harness.Prefix("bench", on=screen, inspector=False,
                          helpers={"seal": os.path.join(bin_dir, "tov_seal.exe")})
    try:
        bench = wine.unix_path(BENCH_DIR_WIN)
        os.makedirs(bench, exist_ok=True)
        for name in BENCH_PROGRAMS:
            shutil.copy2(os.path.join(bin_dir, name), bench)
        wine.install(exe=os.path.join(bin_dir, "Tov.Exe"), folder=INSTALL_DIR_WIN)
    except BaseException:
        wine.close()
        raise
    return wine


def wine_run(wine, argv, timeout=300, stem="wine"):
    """A Windows program's output; its failure is the benchmark's. Every program run here
    answers, so a run without a word is tried again (the harness's run_answering): seen
    rarely under Wine right after another program of the prefix ended, for reg.exe and the
    probe alike. Everything run here may run twice."""
    rc, out, err = wine.run_answering(argv, timeout, stem)
    if rc != 0:
        raise BenchError("%s failed (%d): %s %s" % (" ".join(argv[:3]), rc, out.strip(),
                                                    err.strip()))
    return out


def probe(wine, *args, timeout=300):
    return json.loads(wine_run(wine, [BENCH_DIR_WIN + "\\tov_bench_probe.exe"] + list(args),
                               timeout, "probe").strip())


def pointer_to(wine, x, y):
    wine.xdotool("mousemove", x, y)


def park_pointer(wine):
    """Apart on the screen, on neither window."""
    pointer_to(wine, SCREEN[0] - 10, SCREEN[1] - 10)


# --- 2. The refresh path ---------------------------------------------------------------

PICTURES = (("JPEG", "picture.jpg"), ("PNG", "picture.png"), ("GIF", "picture.gif"))


def bench_refresh(cfg, server, wine, tls):
    # The three pictures over http, then the JPEG again over https (the switch on), the same
    # bytes from a TLS server of the same loopback.
    _, leaf, key = tls
    jpeg = os.path.join(cfg.serve, PICTURES[0][1])
    with open(jpeg, "rb") as f:
        https_url = "https://localhost:%d/%s" % (https_bench.serve(leaf, key, f.read()),
                                                 PICTURES[0][1])
    runs = [(kind, kind, server.url(name), os.path.join(cfg.serve, name), False)
            for kind, name in PICTURES]
    runs.append((PICTURES[0][0] + " over https", PICTURES[0][0], https_url, jpeg, True))
    results = []
    for label, picture, url, local, https in runs:
        out = wine_run(wine, [BENCH_DIR_WIN + "\\tov_bench_refresh.exe", url, harness.unix_to_wine(local),
                        BENCH_DIR_WIN, str(cfg.refresh_runs)], 900, "refresh")
        result = json_lines(out)[-1]
        result["kind"] = label
        result["picture"] = picture
        result["https"] = https
        result["ratio"] = result["total"] / result["decode"]
        result["ratio_simple"] = result["total"] / result["simple"]
        results.append(result)
    return results


def bench_fit(cfg, server, wine):
    """The 4000 x 3000 JPEG refreshed with fit on, to a 1920 x 1080 screen (at scale)."""
    area = [str(max(8, int(v * cfg.scale))) for v in (1920, 1080)]
    out = wine_run(wine, [BENCH_DIR_WIN + "\\tov_bench_refresh.exe", server.url("photo.jpg"),
                    harness.unix_to_wine(os.path.join(cfg.serve, "photo.jpg")), BENCH_DIR_WIN,
                    str(cfg.refresh_runs)] + area, 900, "refresh")
    result = json_lines(out)[-1]
    result["area"] = area
    result["limit"] = result["decode"] + result["scale_alone"]
    result["ratio"] = result["total"] / result["limit"]
    return result


# --- 3. Idle cost ----------------------------------------------------------------------

def proc_counters(pid):
    """CPU seconds (all threads) and context switches of a Unix process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    switches = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass
    return cpu, switches


def private_kib(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                values[parts[0][:-1]] = int(parts[1])
    return values.get("Private_Clean", 0) + values.get("Private_Dirty", 0), values.get("Rss", 0)


def wait_served(server, name, count, failure, alive=None, timeout=120):
    """Until the server has served name count times in all; a program given as alive that
    ends meanwhile fails it at once."""
    deadline = time.monotonic() + timeout
    while server.counts().get(name, 0) < count:
        if time.monotonic() > deadline or (alive and alive.poll() is not None):
            raise BenchError(failure)
        time.sleep(0.2)


def wait_window(wine, image, size, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            stats = probe(wine, "stats", image, timeout=60)
            if stats.get("window") == list(size):
                return stats
        except (BenchError, harness.HarnessError):
            pass
        time.sleep(0.5)
    raise BenchError("%s showed no %d x %d window" % (image, size[0], size[1]))


def idle_window(programs, seconds):
    """CPU time and context switches of each program over the next seconds."""
    before = {name: proc_counters(p.pid) for name, p in programs}
    time.sleep(seconds)
    out = {}
    for name, p in programs:
        (cpu0, sw0), (cpu1, sw1) = before[name], proc_counters(p.pid)
        out[name] = {"cpu_ms": (cpu1 - cpu0) * 1000, "wakeups": sw1 - sw0}
    return out


# The sealed switches, each off by default, as the widget's own table lists them.
SWITCHES = harness.SWITCHES
DESK_SWITCHES = ("fullscreen", "pause")


def seal_switches(wine, on=()):
    """Every sealed switch "0" but those in on, "1", through the widget's own store, as the
    settings dialog writes them."""
    wine.seal({name: "1" if name in on else "0" for name in SWITCHES})


def bench_idle(cfg, server, wine, switches=False):
    """The idle row; with switches, the same with fullscreen and pause on (their hooks and
    registrations in place), over the same seconds, without the hover part."""
    picture = (int(1920 * cfg.scale) or 8, int(1080 * cfg.scale) or 8)
    seal_switches(wine, DESK_SWITCHES if switches else ())
    # Apart on the screen, and the pointer on neither: a pointer resting on the widget shows
    # its hint, which is work (measured apart below), not idling.
    park_pointer(wine)
    tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("picture.jpg"),
                      "http://127.0.0.1/page.html", "bench", "0", "0", "909"])
    minimal = wine.spawn([BENCH_DIR_WIN + "\\tov_bench_minimal.exe", "0",
                          str(SCREEN[1] - 100)])
    try:
        wait_window(wine, "Tov.Exe", picture)
        wait_window(wine, "tov_bench_minimal.exe", (80, 32))
        # Two more refreshes, as the widget does every few minutes: from the second on it
        # holds its spare bitmap, which is what it holds between refreshes for good.
        refreshes = probe(wine, "refresh", "Tov.Exe", "2")["refresh_ms"]
        if any(ms < 0 for ms in refreshes):
            raise BenchError("Tov.Exe did not answer its Refresh command")
        time.sleep(cfg.settle)
        programs = (("Tov.Exe", tov), ("tov_bench_minimal.exe", minimal))
        fetched = server.counts().get("picture.jpg", 0)
        result = {"seconds": cfg.idle_seconds, "picture": picture, "refresh_ms": refreshes}
        rest = idle_window(programs, cfg.idle_seconds)
        result["refreshes"] = server.counts().get("picture.jpg", 0) - fetched
        for name, p in programs:
            private, rss = private_kib(p.pid)
            stats = probe(wine, "stats", name)
            rest[name].update(private_kib=private, rss_kib=rss, gdi=stats["gdi_objects"],
                              gdi_source=stats["gdi_source"])
        result["rest"] = rest
        if switches:
            return result
        # The same with the pointer resting on the picture (its hint up).
        pointer_to(wine, picture[0] // 2, picture[1] // 2)
        time.sleep(cfg.settle)
        result["hover_seconds"] = cfg.hover_seconds
        result["hover"] = idle_window(programs, cfg.hover_seconds)
        park_pointer(wine)
        return result
    finally:
        tov.kill()
        minimal.kill()


# --- 7. Zoom ---------------------------------------------------------------------------

def bench_zoom(cfg, server, wine, work):
    """Ctrl + wheel notches over the widget showing the 1920 x 1080 JPEG (at scale), from the
    message to the window repainted at its new size (tov_bench_probe zoom), against the scaler
    alone on the same size in the same Wine. Runs last: the widget keeps its zoom."""
    picture = (int(1920 * cfg.scale) or 8, int(1080 * cfg.scale) or 8)
    park_pointer(wine)
    tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("picture.jpg"),
                      "http://127.0.0.1/page.html", "bench", "0", "0", "911"])
    try:
        wait_window(wine, "Tov.Exe", picture)
        # Down a step (scaled) and back (the loaded picture itself) by turns; the first pair
        # is a warm-up.
        notches = probe(wine, "zoom", "Tov.Exe", str(2 * (cfg.zoom_rounds + 1)))["zoom_ms"]
    finally:
        tov.kill()
    if any(n[0] < 0 for n in notches):
        raise BenchError("Tov.Exe did not repaint at its new size after a Ctrl + wheel notch")
    down = [n[0] for n in notches[2::2]]
    up = [n[0] for n in notches[3::2]]
    shown = tuple(notches[0][2:4])
    # The scaler alone, the same pixels' size under the same Wine, 24 bits as the converter's.
    import random
    raw = os.path.join(work, "zoom.raw")
    with open(raw, "wb") as f:
        f.write(random.Random(7).randbytes(picture[0] * picture[1] * 3))
    target = (picture[0] * 90 + 50) // 100, (picture[1] * 90 + 50) // 100
    out = wine_run(wine, [BENCH_DIR_WIN + "\\tov_bench_scale.exe", harness.unix_to_wine(raw)] +
                   [str(v) for v in picture + target] + [str(max(5, cfg.zoom_rounds))], 300,
                   "scale")
    os.unlink(raw)
    alone = median([r["seconds"] * 1000 for r in json_lines(out)])
    # The window's part alone: a window of the probe's own showing a bitmap of that size,
    # resized to the step's size and repainted.
    resized = probe(wine, "resize", *[str(v) for v in picture + target],
                         str(2 * (cfg.zoom_rounds + 1)))["resize_ms"]
    resize = median(resized[2::2])
    return {"picture": picture, "target": target, "shown": shown, "down_ms": median(down),
            "up_ms": median(up), "slowest_ms": max(down), "alone_ms": alone,
            "ratio": median(down) / alone, "rounds": len(down), "resize_ms": resize,
            "ratio_resize": median(down) / (alone + resize)}
# --- 7. Animation ----------------------------------------------------------------------

ANIMATION = (640, 480, 20, 100)  # width, height, frames, delay in ms: 10 frames a second


def make_animation(folder, scale):
    width, height, frames, delay = ANIMATION
    width, height = max(int(width * scale), 16), max(int(height * scale), 16)
    script = r"""
import sys
from PIL import Image, ImageDraw
w, h, n, delay, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
frames = []
for i in range(n):
    image = Image.new("RGB", (w, h), (20 + i * 11, 200 - i * 7, 90))
    ImageDraw.Draw(image).ellipse((i * w // n, h // 4, i * w // n + w // 5, h // 4 + h // 3),
                                  fill=(250, 240, 30))
    frames.append(image)
frames[0].save(out, "GIF", save_all=True, append_images=frames[1:], duration=delay, loop=0)
"""
    subprocess.run(["/usr/bin/python3", "-c", script, str(width), str(height), str(frames),
                    str(delay), os.path.join(folder, "animation.gif")], check=True, timeout=300)
    return width, height


def tree_cpu(root):
    """CPU seconds of a Unix process and all its descendants alive now (with what their
    children that already ended left them)."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents[int(name)] = (int(fields[1]), fields)
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    tree, grew = {root}, True
    while grew:
        grew = False
        for pid, (ppid, _) in parents.items():
            if ppid in tree and pid not in tree:
                tree.add(pid)
                grew = True
    ticks = os.sysconf("SC_CLK_TCK")
    return sum(sum(int(parents[pid][1][i]) for i in (11, 12, 13, 14))
               for pid in tree if pid in parents) / ticks


def start_chromium(url, work, display):
    """Debian's Chromium on the benchmark's display, a fresh profile, showing url; None when
    it is not installed."""
    program = shutil.which("chromium")
    if not program:
        return None
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    # As root Chromium's sandbox cannot start.
    sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
    argv = [program] + sandbox + [
        "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--password-store=basic", "--window-position=0,600", "--window-size=800,640", url]
    with open(os.path.join(work, "chromium.log"), "wb") as out:
        return subprocess.Popen(argv, env=dict(os.environ, DISPLAY=display),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                start_new_session=True)


def stop_chromium(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)  # its own session: only what we started
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=20)
    except ProcessLookupError:
        pass


def first_frame(cfg, server, wine, size):
    """From process start to the window showing the GIF's first frame (the window takes the
    picture's size when it shows), with animate off and on, the runs interleaved."""
    line = ("%s\\Tov.Exe %s http://127.0.0.1/page.html bench 20 20 914"
            % (INSTALL_DIR_WIN, server.url("animation.gif")))
    runs = {"off": [], "on": []}
    for _ in range(cfg.startup_runs + 1):  # the first of each loads from disk: not counted
        for state, value in (("off", "0"), ("on", "1")):
            wine.seal({"animate": value})
            result = probe(wine, "shown", "1", str(size[0]), str(size[1]), line, timeout=120)
            ms = result[0]["runs"][0][0]
            if ms < 0:
                raise BenchError("Tov.Exe (animate %s) showed no first frame" % state)
            runs[state].append(ms)
    out = {}
    for state, values in runs.items():
        counted = values[1:] if len(values) > 1 else values
        out[state] = {"median_ms": median(counted), "min_ms": min(counted), "runs": len(counted)}
    return out


def bench_animation(cfg, server, wine, work):
    """CPU and memory of Tov.Exe playing a GIF against the least program drawing the same
    number of already-composed frames at the same rate, and against Chromium showing the GIF
    in a page, side by side over the same seconds; then the first frame with and without
    animate."""
    width, height = make_animation(cfg.serve, cfg.scale)
    _, _, frames, delay = ANIMATION
    with open(os.path.join(cfg.serve, "animation.html"), "w") as f:
        f.write("<!doctype html><title>animation</title><body style='margin:0'>"
                "<img src='animation.gif' width=%d height=%d>" % (width, height))
    wine.seal({"animate": "1"})
    park_pointer(wine)
    gifs = server.counts().get("animation.gif", 0)
    tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("animation.gif"),
                      "http://127.0.0.1/page.html", "bench", "0", "0", "911"])
    limit = wine.spawn([BENCH_DIR_WIN + "\\tov_bench_frames.exe", str(width), str(height),
                        str(frames), str(delay), str(width + 20), "0"])
    browser = start_chromium(server.url("animation.html"), work, wine.display.name)
    still = None
    try:
        wait_window(wine, "Tov.Exe", (width, height))
        wait_window(wine, "tov_bench_frames.exe", (width, height))
        # The frames' own memory: a second widget on the same GIF with animate off (read at
        # its start; the first keeps playing) shows its first frame still.
        wine.seal({"animate": "0"})
        still = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("animation.gif"),
                            "http://127.0.0.1/page.html", "bench", str(2 * (width + 20)), "0",
                            "915"])
        wait_served(server, "animation.gif", gifs + 2, "the still widget fetched no GIF")
        if browser:
            # The two widgets' fetches and the page's: the browser has the GIF at three.
            wait_served(server, "animation.gif", gifs + 3,
                        "Chromium did not load the animation's page", alive=browser)
        time.sleep(cfg.settle + 1)  # the frames are read after the first one shows
        programs = (("Tov.Exe", tov), ("tov_bench_frames.exe", limit))
        result = {"seconds": cfg.animation_seconds, "size": (width, height), "frames": frames,
                  "delay_ms": delay}
        chromium0 = tree_cpu(browser.pid) if browser else 0
        result["cpu"] = idle_window(programs, cfg.animation_seconds)
        if browser:
            result["chromium_ms"] = (tree_cpu(browser.pid) - chromium0) * 1000
        for name, p in programs:
            result["cpu"][name]["private_kib"] = private_kib(p.pid)[0]
        result["still_private_kib"] = private_kib(still.pid)[0]
    finally:
        tov.kill()
        limit.kill()
        if still:
            still.kill()
        if browser:
            stop_chromium(browser)
        wine.reg_delete(harness.SETTINGS_KEY, "animate")
    try:
        result["first_frame"] = first_frame(cfg, server, wine, (width, height))
    finally:
        wine.reg_delete(harness.SETTINGS_KEY, "animate")
    return result


# --- 4. Start-up -----------------------------------------------------------------------

def bench_startup(cfg, wine, identity="910", runs=None):
    dead = harness.free_port()
    tov = ("%s\\Tov.Exe http://127.0.0.1:%d/none.jpg http://127.0.0.1/page.html bench 20 20 "
           "%s" % (INSTALL_DIR_WIN, dead, identity))
    minimal = BENCH_DIR_WIN + "\\tov_bench_minimal.exe 20 20"
    # One more run than counted: the first loads every DLL from disk for the first time.
    results = probe(wine, "startup", str((runs or cfg.startup_runs) + 1), tov, minimal,
                         timeout=900)
    out = {}
    for name, result in zip(("tov", "minimal"), results):
        runs = result["runs"]
        if any(ms < 0 for ms, _, _ in runs):
            raise BenchError("%s showed no window" % result["command"])
        if name == "tov" and any((w, h) != (80, 32) for _, w, h in runs):
            raise BenchError("Tov.Exe did not show the 80 x 32 placeholder: %s" % runs)
        counted = runs[1:] if len(runs) > 1 else runs
        out[name] = {"median_ms": median([r[0] for r in counted]),
                     "min_ms": min(r[0] for r in counted), "runs": len(counted),
                     "all_ms": [r[0] for r in counted]}
    out["ratio"] = out["tov"]["median_ms"] / out["minimal"]["median_ms"]
    return out


def bench_switches(cfg, server, wine):
    """Start-up and the idle cost of row 3 and 4 again with every switch sealed on (tov_seal,
    as the settings dialog stores them); the switches are sealed off again afterwards."""
    # Start-up with the six sealed "0" (the same values to open, none on) and "1", in blocks
    # by turns: the switches are the installation's, so single starts cannot interleave.
    times = {value: {"tov": [], "minimal": []} for value in ("0", "1")}
    blocks = 2 if cfg.startup_runs >= 4 else 1
    try:
        # Starts right after the rows before ran slower for a while (seen: a first block at
        # 1.45, the next at 1.31): a few not counted, then the blocks in the order 0 1 1 0.
        bench_startup(cfg, wine, "912", 2)
        for block_number in range(blocks):
            for value in (("0", "1") if block_number % 2 == 0 else ("1", "0")):
                seal_switches(wine, SWITCHES if value == "1" else ())
                block = bench_startup(cfg, wine, "912", max(1, cfg.startup_runs // blocks))
                for name in ("tov", "minimal"):
                    times[value][name] += block[name]["all_ms"]
        out = {"startup_runs": len(times["1"]["tov"])}
        keys = {"0": ("off_tov", "off_minimal", "off_ratio"),
                "1": ("tov", "minimal", "startup_ratio")}
        for value, (tov_key, minimal_key, ratio_key) in keys.items():
            tov, minimal = median(times[value]["tov"]), median(times[value]["minimal"])
            out[tov_key], out[minimal_key], out[ratio_key] = tov, minimal, tov / minimal

        # A still picture (the JPEG) shown, the pointer on neither window.
        park_pointer(wine)
        fetched = server.counts().get("picture.jpg", 0)
        shown = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("picture.jpg"),
                            "http://127.0.0.1/page.html", "bench", "0", "0", "913"])
        rest = wine.spawn([BENCH_DIR_WIN + "\\tov_bench_minimal.exe", "0",
                           str(SCREEN[1] - 100)])
        try:
            wait_served(server, "picture.jpg", fetched + 1,
                        "Tov.Exe with every switch on fetched no picture")
            wait_window(wine, "tov_bench_minimal.exe", (80, 32))
            time.sleep(cfg.settle + 1)
            programs = (("Tov.Exe", shown), ("tov_bench_minimal.exe", rest))
            out["idle"] = idle_window(programs, cfg.idle_seconds)
            out["window"] = probe(wine, "stats", "Tov.Exe")["window"]
        finally:
            shown.kill()
            rest.kill()
        out["seconds"] = cfg.idle_seconds
        out["names"] = SWITCHES
        return out
    finally:
        seal_switches(wine)


def bench_first_use(cfg, wine):
    """What the hint and the settings dialog, made when first needed, cost then. Last: closing
    the dialog saves the settings, which later widgets of the prefix would read."""
    dead = harness.free_port()
    park_pointer(wine)
    samples = []
    for _ in range(cfg.first_use_runs):  # a widget process each: a first use happens once
        tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", "http://127.0.0.1:%d/none.jpg" % dead,
                          "http://127.0.0.1/page.html", "bench", "20", "20", "911"])
        try:
            wait_window(wine, "Tov.Exe", (80, 32))
            time.sleep(cfg.settle)
            result = probe(wine, "firstuse", "Tov.Exe")
            if any(v < 0 for v in result.values()):
                raise BenchError("Tov.Exe did not answer the first use: %s" % result)
            samples.append(result)
        finally:
            tov.kill()
    out = {key: median([r[key] for r in samples]) for key in samples[0]}
    out["runs"] = len(samples)
    out["hover_first_max_ms"] = max(r["hover_first_ms"] for r in samples)
    out["settings_first_max_ms"] = max(r["settings_first_ms"] for r in samples)
    return out


# --- 5. Size ---------------------------------------------------------------------------

def bench_size(cfg):
    rows = []
    for arch, build, strip in (("win64 (x86_64)", cfg.win64, "x86_64-w64-mingw32-strip"),
                               ("win32 (i686)", cfg.win32, "i686-w64-mingw32-strip")):
        row = {"arch": arch}
        for key, name in (("exe", "Tov.Exe"), ("dll", MCL_DLL)):
            path = os.path.join(build, "bin", name)
            if not os.path.exists(path):
                raise BenchError("%s is missing (build the %s preset)" % (path, arch))
            row[key] = os.path.getsize(path)
            with tempfile.NamedTemporaryFile(suffix=name) as copy:
                shutil.copy2(path, copy.name)
                subprocess.run([strip, copy.name], check=True, stdin=subprocess.DEVNULL)
                row[key + "_stripped"] = os.path.getsize(copy.name)
        rows.append(row)
    return {"dll": MCL_DLL, "rows": rows}


# --- the table -------------------------------------------------------------------------

def machine():
    def first(path, key):
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    return line.split(":", 1)[1].strip()
        return "?"
    wine = subprocess.run([harness.WINE64, "--version"], stdout=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL).stdout.strip()
    curl = subprocess.run(["curl", "--version"], stdout=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL).stdout.split("\n")[0]
    return {
        "nproc": os.cpu_count(), "cpu": first("/proc/cpuinfo", "model name"),
        "memory": first("/proc/meminfo", "MemTotal"), "wine": wine, "curl": curl,
        "kernel": os.uname().release,
    }


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--win64", required=True)
    parser.add_argument("--win32", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--command", default="scripts/bench.sh")
    cfg = parser.parse_args()
    if cfg.smoke:  # each benchmark once, on a tiny size: does it still run?
        cfg.body_mib, cfg.http_rounds, cfg.scale, cfg.refresh_runs = 1, 1, 0.1, 1
        cfg.idle_seconds, cfg.hover_seconds, cfg.settle, cfg.startup_runs = 1, 1, 0.5, 1
        cfg.first_use_runs, cfg.scale_rounds, cfg.zoom_rounds = 1, 1, 1
        cfg.refetch_mib, cfg.refetch_count, cfg.refetch_rounds = 1, 2, 1
        cfg.animation_seconds = 1
    elif cfg.quick:
        cfg.body_mib, cfg.http_rounds, cfg.scale, cfg.refresh_runs = 64, 5, 1.0, 3
        cfg.idle_seconds, cfg.hover_seconds, cfg.settle, cfg.startup_runs = 10, 5, 2, 5
        cfg.first_use_runs, cfg.scale_rounds, cfg.zoom_rounds = 3, 3, 5
        cfg.refetch_mib, cfg.refetch_count, cfg.refetch_rounds = 8, 20, 1
        cfg.animation_seconds = 10
    else:
        cfg.body_mib, cfg.http_rounds, cfg.scale, cfg.refresh_runs = 64, 9, 1.0, 7
        cfg.idle_seconds, cfg.hover_seconds, cfg.settle, cfg.startup_runs = 60, 10, 3, 10
        cfg.first_use_runs, cfg.scale_rounds, cfg.zoom_rounds = 5, 5, 9
        cfg.refetch_mib, cfg.refetch_count, cfg.refetch_rounds = 8, 20, 3
        cfg.animation_seconds = 30

    work = tempfile.mkdtemp(prefix="tov-bench-")
    cfg.serve = os.path.join(work, "serve")
    os.makedirs(cfg.serve)
    started = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    t0 = time.monotonic()
    load_start = load()
    server = None
    screen = None
    wine = None
    # A TERM (bench.sh's, on its own TERM) ends the run through the cleanup below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        log("pictures (scale %.1f)" % cfg.scale)
        make_pictures(cfg.serve, cfg.scale)
        server = harness.FileServer(cfg.serve, work)
        screen = harness.Display(SCREEN)
        wine = open_prefix(cfg, screen)
        log("1. HTTP transfer, %d MiB" % cfg.body_mib)
        tls = trust_test_authority(wine, work)
        http = bench_http(cfg, server, wine, work, tls)
        log("1c. HTTP refetch, %d MiB" % cfg.refetch_mib)
        refetch = bench_refetch(cfg, server, wine, work)
        log("2. refresh path")
        refresh = bench_refresh(cfg, server, wine, tls)
        log("2b. refresh with fit on")
        fit = bench_fit(cfg, server, wine)
        log("4. start-up")
        startup = bench_startup(cfg, wine)
        log("3. idle cost, %d s" % cfg.idle_seconds)
        idle = bench_idle(cfg, server, wine)
        log("3. idle cost with fullscreen and pause on, %d s" % cfg.idle_seconds)
        idle["switched"] = bench_idle(cfg, server, wine, switches=True)
        log("4. first hover and first Settings...")
        startup["first_use"] = bench_first_use(cfg, wine)
        log("8. animation, %d s" % cfg.animation_seconds)
        animation = bench_animation(cfg, server, wine, work)
        log("5. size")
        sizes = bench_size(cfg)
        log("6. scaling")
        scaling = scale_bench.bench_scale(
            os.path.join(cfg.native, "bench", "tov_bench_scale"), work, cfg.scale_rounds,
            cfg.scale, (harness.WINE64, wine.env, BENCH_DIR_WIN + "\\tov_bench_scale.exe",
                        harness.unix_to_wine))
        log("7. zoom")
        zoom = bench_zoom(cfg, server, wine, work)
        log("9. every switch on")
        switches = bench_switches(cfg, server, wine)
        commands = [
            "%s   # %s" % (cfg.command, "smoke" if cfg.smoke else "quick" if cfg.quick
                          else "full"),
            "tov_bench_http URL 1 [--file FILE]   # and curl -s -o /dev/null|FILE -w "
            "'%{time_total}' URL",
            "tov_bench_http.exe URL 1 --file C:\\bench\\body.bin; tov_bench_winhttp.exe URL "
            "C:\\bench\\body.bin 1   # under wine64",
            "tov_bench_refresh.exe URL LOCALFILE C:\\bench RUNS   # under wine64",
            "tov_bench_probe.exe startup RUNS 'C:\\bench\\tov\\Tov.Exe ... 910' "
            "'C:\\bench\\tov_bench_minimal.exe 20 20'",
            "tov_bench_probe.exe stats Tov.Exe   # GDI objects; CPU, wake-ups, memory from "
            "/proc/PID/{stat,task/*/status,smaps_rollup}",
            "tov_bench_probe.exe refresh Tov.Exe 2; tov_bench_probe.exe firstuse Tov.Exe",
            "tov_bench_scale RAW W H TW TH 5   # natively and under wine64; Pillow's "
            "Image.resize in the driver",
            "tov_bench_refresh.exe URL LOCALFILE C:\\bench RUNS 1920 1080   # fit on",
            "tov_bench_http URL 21 --keep-alive --file FILE   # the refetch; tov_bench_winhttp.exe "
            "URL FILE 21 under wine64",
            "tov_bench_probe.exe zoom Tov.Exe COUNT; tov_seal.exe write https 1 fit 1 ...",
            "tov_seal.exe write animate 1; Tov.Exe URL/animation.gif ... 911; "
            "tov_bench_frames.exe W H 20 100   # under wine64, CPU from /proc/PID",
            "chromium --user-data-dir=FRESH --no-first-run ... URL/animation.html   # CPU of "
            "its process tree from /proc",
            "tov_bench_probe.exe shown RUNS W H 'C:\\bench\\tov\\Tov.Exe URL/animation.gif "
            "... 914'   # animate sealed 0, then 1, by turns",
        ]
        run = {"command": cfg.command, "started": started, "took": time.monotonic() - t0,
               "machine": machine(), "load_start": load_start, "load_end": load(),
               "commands": commands}
        write_results(cfg.out, {
            "run": run, "http": http, "refetch": refetch, "refresh": refresh, "fit": fit,
            "idle": idle, "startup": startup, "sizes": sizes, "scaling": scaling, "zoom": zoom,
            "animation": animation, "switches": switches})
        log("wrote " + cfg.out)
    except (BenchError, harness.HarnessError, subprocess.CalledProcessError, OSError,
            ValueError, KeyError) as e:
        log("FAILED: %s" % e)
        log("work files kept in " + work)
        return 1
    finally:
        if server:
            server.close()
        if wine:
            wine.close()  # every program it started, then its server
        if screen:
            screen.stop()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
