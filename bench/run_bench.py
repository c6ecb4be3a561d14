"""Runs the five benchmarks and writes their table (scripts/bench.sh calls this).

    run_bench.py --native DIR --win64 DIR --win32 DIR --out FILE [--quick | --smoke]

The Wine side expects DISPLAY and WINEPREFIX set up by bench.sh (a prefix of our own and an
Xvfb large enough for a 1920 x 1080 window). Every comparison is made in the same run, on the
same input, interleaved, so that the load of the machine falls on both sides alike.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import https_bench  # beside this file
import scale_bench  # beside this file

HERE = os.path.dirname(os.path.abspath(__file__))
WINE64 = "/usr/lib/wine/wine64"
BENCH_DIR_WIN = "C:\\bench"
INSTALL_DIR_WIN = "C:\\bench\\tov"
MCL_DLL = "libmcl-2.2.5.dll"
MIB = 1024 * 1024
SCREEN = (2560, 1600)  # bench.sh's Xvfb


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
        error = BenchError("%s failed (%d): %s %s" % (" ".join(argv[:3]), proc.returncode,
                                                      out_text.strip(), err_text.strip()))
        error.silent = not out_text.strip() and not err_text.strip()
        raise error
    return out_text


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith(("{", "["))]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- inputs and the server -------------------------------------------------------------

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


class Server:
    def __init__(self, root, work):
        port_file = os.path.join(work, "server.port")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "server.py"), root, port_file],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise BenchError("the loopback server did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def counts(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"GET /_stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                head, _, body = data.partition(b"\r\n\r\n")
                if body and b"Content-Length" in head:
                    length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
                    if len(body) >= length:
                        break
        counts = json.loads(data.partition(b"\r\n\r\n")[2])
        counts.pop("_stats", None)
        return counts

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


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
    trusted = json_lines(wine.run([BENCH_DIR_WIN + "\\tov_fetch.exe", "trust",
                                   unix_to_wine(ca)], 120, "wine-trust"))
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
        fetch = json_lines(wine.run([BENCH_DIR_WIN + "\\" + program, url] + list(args), 300,
                                    "wine-http"))[-1]
        if fetch["bytes"] != size:
            raise BenchError("%s fetched %d bytes of %d" % (program, fetch["bytes"], size))
        return fetch["seconds"], 0

    # The same body over loopback TLS.
    ca, leaf, key = tls
    with open(body, "rb") as f:
        tls_url = "https://localhost:%d/body.bin" % https_bench.serve(leaf, key, f.read())

    def ours_https():
        fetch = json_lines(wine.run([BENCH_DIR_WIN + "\\tov_fetch.exe", "get", tls_url], 300,
                                    "wine-https"))[-1]
        if not fetch.get("ok") or fetch["size"] != size:
            raise BenchError("our client over TLS failed: %r" % fetch)
        return fetch["ms"] / 1000, 0

    def winhttp_https():
        fetch = json_lines(wine.run([BENCH_DIR_WIN + "\\tov_bench_winhttp.exe", tls_url,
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
        samples["wine_ours"] += fetches(json_lines(wine.run(
            [BENCH_DIR_WIN + "\\tov_bench_http.exe", url, count, "--keep-alive", "--file",
             wine_file], 300, "wine-refetch")), "our client under Wine")
        samples["wine_winhttp"] += fetches(json_lines(wine.run(
            [BENCH_DIR_WIN + "\\tov_bench_winhttp.exe", url, wine_file, count], 300,
            "wine-refetch")), "WinHTTP")
    out = {"size": size, "count": cfg.refetch_count, "rounds": cfg.refetch_rounds}
    for key, values in samples.items():
        out[key + "_s"] = median(values)
    out["ratio"] = out["curl_s"] / out["ours_s"]
    out["ratio_wine"] = out["wine_winhttp_s"] / out["wine_ours_s"]
    return out


# --- Wine ------------------------------------------------------------------------------

class Wine:
    def __init__(self, cfg, work):
        self.work = work
        self.env = dict(os.environ, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        prefix = os.environ.get("WINEPREFIX")
        if not prefix or not os.environ.get("DISPLAY"):
            raise BenchError("WINEPREFIX and DISPLAY must be set (run scripts/bench.sh)")
        self.drive_c = os.path.join(prefix, "drive_c")
        bench = os.path.join(self.drive_c, "bench")
        install = os.path.join(bench, "tov")
        os.makedirs(install, exist_ok=True)
        bin_dir = os.path.join(cfg.win64, "bin")
        for name in ("tov_bench_refresh.exe", "tov_bench_minimal.exe", "tov_bench_probe.exe",
                     "tov_bench_http.exe", "tov_bench_winhttp.exe", "tov_fetch.exe",
                     "tov_bench_scale.exe", "tov_bench_frames.exe", "tov_seal.exe", MCL_DLL):
            shutil.copy2(os.path.join(bin_dir, name), bench)
        for name in ("Tov.Exe", MCL_DLL):
            shutil.copy2(os.path.join(bin_dir, name), install)
        self.run(["reg", "add", "HKCU\\Software\\Corvane", "/v", "dir", "/t", "REG_SZ", "/d",
                  INSTALL_DIR_WIN, "/f"])
        self.spawned = []

    def run(self, argv, timeout=300, stem="wine"):
        # A program started right after another of the prefix ended sometimes fails at once
        # without a word (seen rarely under Wine, for reg.exe and the probe alike): it never
        # ran, so it is tried again. Everything run here may run twice.
        for attempt in range(3):
            try:
                return run([WINE64] + argv, timeout, self.env, stem, self.work)
            except BenchError as error:
                if not getattr(error, "silent", False) or attempt == 2:
                    raise
            time.sleep(0.5)

    def spawn(self, argv):
        log_path = os.path.join(self.work, "spawn-%d.log" % len(self.spawned))
        with open(log_path, "wb") as out:
            proc = subprocess.Popen([WINE64] + argv, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out)
        self.spawned.append(proc)
        return proc

    def stop(self, proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            proc.wait(20)

    def probe(self, *args, timeout=300):
        return json.loads(self.run([BENCH_DIR_WIN + "\\tov_bench_probe.exe"] + list(args),
                                   timeout, "probe").strip())


def unix_to_wine(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- 2. The refresh path ---------------------------------------------------------------

PICTURES = (("JPEG", "picture.jpg"), ("PNG", "picture.png"), ("GIF", "picture.gif"))
PHASES = ("fetch", "write", "convert", "load", "delete", "size", "paint")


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
        out = wine.run([BENCH_DIR_WIN + "\\tov_bench_refresh.exe", url, unix_to_wine(local),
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
    out = wine.run([BENCH_DIR_WIN + "\\tov_bench_refresh.exe", server.url("photo.jpg"),
                    unix_to_wine(os.path.join(cfg.serve, "photo.jpg")), BENCH_DIR_WIN,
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
            stats = wine.probe("stats", image, timeout=60)
            if stats.get("window") == list(size):
                return stats
        except BenchError:
            pass
        time.sleep(0.5)
    raise BenchError("%s showed no %d x %d window" % (image, size[0], size[1]))


def pointer_to(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=30)


def idle_window(programs, seconds):
    """CPU time and context switches of each program over the next seconds."""
    before = {name: proc_counters(p.pid) for name, p in programs}
    time.sleep(seconds)
    out = {}
    for name, p in programs:
        (cpu0, sw0), (cpu1, sw1) = before[name], proc_counters(p.pid)
        out[name] = {"cpu_ms": (cpu1 - cpu0) * 1000, "wakeups": sw1 - sw0}
    return out


# The sealed switches, each off by default; some may not be in the widget yet, in which case
# their values are stored and ignored.
SWITCHES = ("https", "fit", "animate", "transparent", "fullscreen", "pause")
DESK_SWITCHES = ("fullscreen", "pause")


def seal_switches(wine, on=()):
    """Every sealed switch "0" but those in on, "1", through the widget's own store, as the
    settings dialog writes them."""
    args = [x for name in SWITCHES for x in (name, "1" if name in on else "0")]
    wine.run([BENCH_DIR_WIN + "\\tov_seal.exe", "write"] + args, 120, "seal")


def bench_idle(cfg, server, wine, switches=False):
    """The idle row; with switches, the same with fullscreen and pause on (their hooks and
    registrations in place), over the same seconds, without the hover part."""
    picture = (int(1920 * cfg.scale) or 8, int(1080 * cfg.scale) or 8)
    seal_switches(wine, DESK_SWITCHES if switches else ())
    # Apart on the screen, and the pointer on neither: a pointer resting on the widget shows
    # its hint, which is work (measured apart below), not idling.
    pointer_to(SCREEN[0] - 10, SCREEN[1] - 10)
    tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("picture.jpg"),
                      "http://127.0.0.1/page.html", "bench", "0", "0", "909"])
    minimal = wine.spawn([BENCH_DIR_WIN + "\\tov_bench_minimal.exe", "0",
                          str(SCREEN[1] - 100)])
    try:
        wait_window(wine, "Tov.Exe", picture)
        wait_window(wine, "tov_bench_minimal.exe", (80, 32))
        # Two more refreshes, as the widget does every few minutes: from the second on it
        # holds its spare bitmap, which is what it holds between refreshes for good.
        refreshes = wine.probe("refresh", "Tov.Exe", "2")["refresh_ms"]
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
            stats = wine.probe("stats", name)
            rest[name].update(private_kib=private, rss_kib=rss, gdi=stats["gdi_objects"],
                              gdi_source=stats["gdi_source"])
        result["rest"] = rest
        if switches:
            return result
        # The same with the pointer resting on the picture (its hint up).
        pointer_to(picture[0] // 2, picture[1] // 2)
        time.sleep(cfg.settle)
        result["hover_seconds"] = cfg.hover_seconds
        result["hover"] = idle_window(programs, cfg.hover_seconds)
        pointer_to(SCREEN[0] - 10, SCREEN[1] - 10)
        return result
    finally:
        wine.stop(tov)
        wine.stop(minimal)


# --- 7. Zoom ---------------------------------------------------------------------------

def bench_zoom(cfg, server, wine, work):
    """Ctrl + wheel notches over the widget showing the 1920 x 1080 JPEG (at scale), from the
    message to the window repainted at its new size (tov_bench_probe zoom), against the scaler
    alone on the same size in the same Wine. Runs last: the widget keeps its zoom."""
    picture = (int(1920 * cfg.scale) or 8, int(1080 * cfg.scale) or 8)
    pointer_to(SCREEN[0] - 10, SCREEN[1] - 10)
    tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("picture.jpg"),
                      "http://127.0.0.1/page.html", "bench", "0", "0", "911"])
    try:
        wait_window(wine, "Tov.Exe", picture)
        # Down a step (scaled) and back (the loaded picture itself) by turns; the first pair
        # is a warm-up.
        notches = wine.probe("zoom", "Tov.Exe", str(2 * (cfg.zoom_rounds + 1)))["zoom_ms"]
    finally:
        wine.stop(tov)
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
    out = wine.run([BENCH_DIR_WIN + "\\tov_bench_scale.exe", unix_to_wine(raw)] +
                   [str(v) for v in picture + target] + [str(max(5, cfg.zoom_rounds))], 300,
                   "scale")
    os.unlink(raw)
    alone = median([r["seconds"] * 1000 for r in json_lines(out)])
    # The window's part alone: a window of the probe's own showing a bitmap of that size,
    # resized to the step's size and repainted.
    resized = wine.probe("resize", *[str(v) for v in picture + target],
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


def start_chromium(url, work):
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
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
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
    seal = BENCH_DIR_WIN + "\\tov_seal.exe"
    line = ("%s\\Tov.Exe %s http://127.0.0.1/page.html bench 20 20 914"
            % (INSTALL_DIR_WIN, server.url("animation.gif")))
    runs = {"off": [], "on": []}
    for _ in range(cfg.startup_runs + 1):  # the first of each loads from disk: not counted
        for state, value in (("off", "0"), ("on", "1")):
            wine.run([seal, "write", "animate", value], 60, "seal")
            result = wine.probe("shown", "1", str(size[0]), str(size[1]), line, timeout=120)
            ms = result[0]["runs"][0][0]
            if ms < 0:
                raise BenchError("Tov.Exe (animate %s) showed no first frame" % state)
            runs[state].append(ms)
    out = {}
    for state, values in runs.items():
        counted = values[1:] if len(values) > 1 else values
        out[state] = {"median_ms": median(counted), "min_ms": min(counted), "runs": len(counted)}
    return out


def bench_animation(cfg, server, wine):
    """CPU and memory of Tov.Exe playing a GIF against the least program drawing the same
    number of already-composed frames at the same rate, and against Chromium showing the GIF
    in a page, side by side over the same seconds; then the first frame with and without
    animate."""
    width, height = make_animation(cfg.serve, cfg.scale)
    _, _, frames, delay = ANIMATION
    with open(os.path.join(cfg.serve, "animation.html"), "w") as f:
        f.write("<!doctype html><title>animation</title><body style='margin:0'>"
                "<img src='animation.gif' width=%d height=%d>" % (width, height))
    wine.run([BENCH_DIR_WIN + "\\tov_seal.exe", "write", "animate", "1"])
    pointer_to(SCREEN[0] - 10, SCREEN[1] - 10)
    gifs = server.counts().get("animation.gif", 0)
    tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", server.url("animation.gif"),
                      "http://127.0.0.1/page.html", "bench", "0", "0", "911"])
    limit = wine.spawn([BENCH_DIR_WIN + "\\tov_bench_frames.exe", str(width), str(height),
                        str(frames), str(delay), str(width + 20), "0"])
    browser = start_chromium(server.url("animation.html"), wine.work)
    still = None
    try:
        wait_window(wine, "Tov.Exe", (width, height))
        wait_window(wine, "tov_bench_frames.exe", (width, height))
        # The frames' own memory: a second widget on the same GIF with animate off (read at
        # its start; the first keeps playing) shows its first frame still.
        wine.run([BENCH_DIR_WIN + "\\tov_seal.exe", "write", "animate", "0"], 60, "seal")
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
        wine.stop(tov)
        wine.stop(limit)
        if still:
            wine.stop(still)
        if browser:
            stop_chromium(browser)
        wine.run(["reg", "delete", "HKCU\\Software\\Corvane", "/v", "animate", "/f"])
    try:
        result["first_frame"] = first_frame(cfg, server, wine, (width, height))
    finally:
        wine.run(["reg", "delete", "HKCU\\Software\\Corvane", "/v", "animate", "/f"])
    return result


def animation_lines(a):
    t, m = a["cpu"]["Tov.Exe"], a["cpu"]["tov_bench_frames.exe"]
    w, h = a["size"]
    frame_bytes = w * h * 4
    pixels = frame_bytes * a["frames"]
    ratio = t["cpu_ms"] / m["cpu_ms"] if m["cpu_ms"] > 0 else float("inf")
    over = (t["private_kib"] - m["private_kib"]) * 1024
    L = []
    L.append("## 8. Animation: a %d x %d GIF of %d frames, %d ms each, for %d s"
             % (w, h, a["frames"], a["delay_ms"], a["seconds"]))
    L.append("")
    L.append("| Program | CPU | CPU per second | Wake-ups | Private memory |")
    L.append("|---|---|---|---|---|")
    for name, v in (("Tov.Exe (animate on)", t), ("tov_bench_frames.exe (the limit)", m)):
        L.append("| %s | %.0f ms | %.1f ms | %d | %s |"
                 % (name, v["cpu_ms"], v["cpu_ms"] / a["seconds"], v["wakeups"],
                    kib(v["private_kib"] * 1024)))
    if "chromium_ms" in a:
        c = a["chromium_ms"]
        L.append("| Chromium, the GIF in a page (all its processes) | %.0f ms | %.1f ms | | |"
                 % (c, c / a["seconds"]))
    L.append("")
    L.append("Goal: CPU at most 1.2 x the limit (the same frames, composed beforehand, drawn "
             "into a window at the same rate): %s (%.2f)." % (goal(ratio <= 1.2), ratio))
    if "chromium_ms" in a:
        c = a["chromium_ms"]
        vs = t["cpu_ms"] / c if c > 0 else float("inf")
        L.append("Goal: CPU at most 0.25 x Chromium's over the same seconds on the same "
                 "display: %s (%.2f)." % (goal(vs <= 0.25), vs))
    else:
        L.append("Chromium: not run (`chromium` is not installed).")
    if "still_private_kib" in a:
        frames = (t["private_kib"] - a["still_private_kib"]) * 1024
        L.append("Goal: memory of the composed frames (Tov.Exe's private memory beyond a second "
                 "Tov.Exe showing the same GIF with animate off, %s, over the same seconds) at "
                 "most the frames' pixels (%s) + 8 MiB: %s (%s, %s beyond the pixels). Against "
                 "the limit's, which holds the same pixels in a bare program: %s beyond."
                 % (kib(a["still_private_kib"] * 1024), kib(pixels),
                    goal(frames <= pixels + 8 * MIB), kib(frames), kib(frames - pixels),
                    kib(over)))
    else:
        L.append("Goal: memory of the composed frames at most the frames' pixels (%s) + 8 MiB, "
                 "i.e. Tov.Exe's private memory beyond the limit's (which holds the same "
                 "pixels) at most 8 MiB: %s (%s beyond)."
                 % (kib(pixels), goal(over <= 8 * MIB), kib(over)))
    f = a.get("first_frame")
    if f:
        L.append("")
        L.append("First frame on screen (`tov_bench_probe shown`: process start to the window "
                 "at the GIF's size), median of %d: animate off %.1f ms (min %.1f), animate on "
                 "%.1f ms (min %.1f)." % (f["on"]["runs"], f["off"]["median_ms"],
                                          f["off"]["min_ms"], f["on"]["median_ms"],
                                          f["on"]["min_ms"]))
        # Start-up times vary run to run by a few ms under Wine; within 5 % counts as no later.
        late = f["on"]["median_ms"] <= f["off"]["median_ms"] * 1.05
        L.append("Goal: no later with animate on (within 5 %%): %s (%.2f x)."
                 % (goal(late), f["on"]["median_ms"] / f["off"]["median_ms"]))
    L.append("")
    return L


# --- 4. Start-up -----------------------------------------------------------------------

def bench_startup(cfg, wine, identity="910", runs=None):
    dead = free_port()
    tov = ("%s\\Tov.Exe http://127.0.0.1:%d/none.jpg http://127.0.0.1/page.html bench 20 20 "
           "%s" % (INSTALL_DIR_WIN, dead, identity))
    minimal = BENCH_DIR_WIN + "\\tov_bench_minimal.exe 20 20"
    # One more run than counted: the first loads every DLL from disk for the first time.
    results = wine.probe("startup", str((runs or cfg.startup_runs) + 1), tov, minimal,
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
        pointer_to(SCREEN[0] - 10, SCREEN[1] - 10)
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
            out["window"] = wine.probe("stats", "Tov.Exe")["window"]
        finally:
            wine.stop(shown)
            wine.stop(rest)
        out["seconds"] = cfg.idle_seconds
        return out
    finally:
        seal_switches(wine)


def bench_first_use(cfg, wine):
    """What the hint and the settings dialog, made when first needed, cost then. Last: closing
    the dialog saves the settings, which later widgets of the prefix would read."""
    dead = free_port()
    pointer_to(SCREEN[0] - 10, SCREEN[1] - 10)
    samples = []
    for _ in range(cfg.first_use_runs):  # a widget process each: a first use happens once
        tov = wine.spawn([INSTALL_DIR_WIN + "\\Tov.Exe", "http://127.0.0.1:%d/none.jpg" % dead,
                          "http://127.0.0.1/page.html", "bench", "20", "20", "911"])
        try:
            wait_window(wine, "Tov.Exe", (80, 32))
            time.sleep(cfg.settle)
            result = wine.probe("firstuse", "Tov.Exe")
            if any(v < 0 for v in result.values()):
                raise BenchError("Tov.Exe did not answer the first use: %s" % result)
            samples.append(result)
        finally:
            wine.stop(tov)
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
    return rows


# --- the table -------------------------------------------------------------------------

def machine():
    def first(path, key):
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    return line.split(":", 1)[1].strip()
        return "?"
    wine = subprocess.run([WINE64, "--version"], stdout=subprocess.PIPE, text=True,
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


def kib(n):
    return "%.0f KiB" % (n / 1024.0)


def goal(met):
    return "met" if met else "**missed**"


def write_results(path, cfg, info, http, refresh, idle, startup, sizes, load_start, load_end,
                  started, took, scaling=None, fit=None, zoom=None, refetch=None,
                  switches=None, animation=None):
    L = []
    L.append("# Benchmark results")
    L.append("")
    L.append("Written by `%s` on %s (%.0f s). What each figure means and what was found where a "
             "goal is missed: [README.md](README.md)." % (cfg.command, started, took))
    L.append("")
    L.append("| Machine | |")
    L.append("|---|---|")
    L.append("| CPUs (nproc) | %s, %s |" % (info["nproc"], info["cpu"]))
    L.append("| Memory | %s |" % info["memory"])
    L.append("| Kernel | %s |" % info["kernel"])
    L.append("| Wine | %s |" % info["wine"])
    L.append("| curl | %s |" % info["curl"])
    L.append("| Load average (1, 5, 15 min) | %s at the start, %s at the end |"
             % (load_start, load_end))
    L.append("")

    L.append("## 1. HTTP transfer (loopback, %d MiB body, median of %d interleaved rounds)"
             % (http["size"] // MIB, http["rounds"]))
    L.append("")
    mibs = lambda s: "%.0f MiB/s" % (http["size"] / MIB / s)
    # One row each; a peer added later is one more entry.
    rows = [
        ("curl -o /dev/null (the floor: no body kept anywhere)", "curl", "1.00",
         "%s (peak RSS, sampled)" % kib(http["curl_rss_kib"] * 1024)),
        ("curl -o FILE", "curl_file", "%.2f" % (http["curl_s"] / http["curl_file_s"]),
         "%s (peak RSS, sampled)" % kib(http["curl_file_rss_kib"] * 1024)),
        ("our client, body in memory (as the widget allocates)", "ours", "%.2f" % http["ratio"],
         "peak RSS +%s over start (body %s)" % (kib(http["ours_rss_kib"] * 1024),
                                                kib(http["size"]))),
        ("our client, body in memory and then in FILE (as a refresh)", "ours_file",
         "%.2f (%.2f of curl -o FILE)" % (http["curl_s"] / http["ours_file_s"],
                                          http["ratio_file"]),
         "peak RSS +%s over start" % kib(http["ours_file_rss_kib"] * 1024)),
        ("our client, buffer on huge pages (`GLIBC_TUNABLES=glibc.malloc.hugetlb=1`)",
         "ours_huge", "%.2f" % http["ratio_huge"], ""),
        ("under Wine: our client (win64), body in memory and then in FILE", "wine_ours",
         "%.2f" % (http["curl_s"] / http["wine_ours_s"]), ""),
        ("under Wine: WinHTTP, body in memory and then in FILE", "wine_winhttp",
         "%.2f" % (http["curl_s"] / http["wine_winhttp_s"]), ""),
        ("https: curl -o /dev/null --cacert (TLS, same body)", "curl_https",
         "%.2f" % (http["curl_s"] / http["curl_https_s"]), ""),
        ("https under Wine: our client over Schannel, body in memory", "wine_https",
         "%.2f (%.2f of curl over TLS)" % (http["curl_s"] / http["wine_https_s"],
                                           http["ratio_https"]), ""),
        ("https under Wine: WinHTTP, body in memory and then in FILE", "wine_winhttp_https",
         "%.2f" % (http["curl_s"] / http["wine_winhttp_https_s"]), ""),
    ] + [tuple(r) for r in http.get("extra_rows", [])]
    L.append("| Client | Time | Throughput | Ratio to curl -o /dev/null | Peak memory |")
    L.append("|---|---|---|---|---|")
    for name, key, ratio, memory in rows:
        t = http[key + "_s"]
        L.append("| %s | %.3f s | %s | %s | %s |" % (name, t, mibs(t), ratio, memory))
    L.append("| first write to %d MiB of fresh memory alone (no network) | %.3f s | | | |"
             % (http["size"] // MIB, http["touch_s"]))
    L.append("")
    extra = max(0, http["ours_rss_kib"] * 1024 - http["size"])
    L.append("Goals: at least 0.90 of curl's throughput with the body in a file on both sides: "
             "%s (%.2f). At least WinHTTP's throughput under the same Wine: %s (%.2f of its "
             "time). Memory at most the body plus a small constant: %s (body + %s). Against "
             "`curl -o /dev/null`, which keeps no body: %.2f (%.2f with the buffer on huge "
             "pages)."
             % (goal(http["ratio_file"] >= 0.9), http["ratio_file"],
                goal(http["ratio_wine"] >= 1.0), http["ratio_wine"],
                goal(extra <= 4 * MIB), kib(extra), http["ratio"], http["ratio_huge"]))
    L.append("")
    L.append("https goals, the same against curl and WinHTTP over TLS: at least 0.90 of curl's "
             "throughput: %s (%.2f). At least WinHTTP's under the same Wine: %s (%.2f of its "
             "time)."
             % (goal(http["ratio_https"] >= 0.9), http["ratio_https"],
                goal(http["ratio_wine_https"] >= 1.0), http["ratio_wine_https"]))
    L.append("")

    if refetch:
        r = refetch
        mibs = lambda v: "%.0f MiB/s" % (r["size"] / MIB / v)
        L.append("## 1c. HTTP as a refresh after the first fetches (%d MiB body, %d fetches a "
                 "process, %d rounds)" % (r["size"] // MIB, r["count"], r["rounds"]))
        L.append("")
        L.append("Our client fetches the body again into the download buffer that keeps its "
                 "memory (below its 16 MiB bound), over its kept connection as the widget's, "
                 "then writes the file; curl -o FILE of the same body, a process each, in the "
                 "same rounds; under Wine our client (win64) and WinHTTP (`tov_bench_winhttp`) "
                 "doing the same in one process each. Medians a fetch; each process's first "
                 "fetch (fresh memory) not counted.")
        L.append("")
        L.append("| Client | Time | Throughput | Ratio |")
        L.append("|---|---|---|---|")
        L.append("| curl -o FILE | %.1f ms | %s | 1.00 |" % (r["curl_s"] * 1000,
                                                          mibs(r["curl_s"])))
        L.append("| our client, buffer kept, then FILE | %.1f ms | %s | %.2f of curl |"
                 % (r["ours_s"] * 1000, mibs(r["ours_s"]), r["ratio"]))
        L.append("| under Wine: WinHTTP, then FILE | %.1f ms | %s | |"
                 % (r["wine_winhttp_s"] * 1000, mibs(r["wine_winhttp_s"])))
        L.append("| under Wine: our client (win64), buffer kept, then FILE | %.1f ms | %s | "
                 "%.2f of WinHTTP |" % (r["wine_ours_s"] * 1000, mibs(r["wine_ours_s"]),
                                        r["ratio_wine"]))
        L.append("")
        L.append("Goals: at least 0.90 of curl's throughput: %s (%.2f); at least 0.90 of "
                 "WinHTTP's under the same Wine: %s (%.2f)."
                 % (goal(r["ratio"] >= 0.9), r["ratio"], goal(r["ratio_wine"] >= 0.9),
                    r["ratio_wine"]))
        L.append("")

    L.append("## 2. The refresh path under Wine (median of %d refreshes after the first)"
             % refresh[0]["runs"])
    L.append("")
    L.append("Milliseconds. Each refresh is the widget's, in one process that keeps its download "
             "buffer and spare bitmap between refreshes as the widget does; the phases and Whole "
             "are medians of the second and later refreshes; First = the process's first "
             "refresh (DLLs loaded, no spare yet). Whole = from the refresh's start to the "
             "window sized and painted with the new picture; decode alone = WIC's decode of the "
             "same file to its own pixel format in the same process (to 32bppBGRA in "
             "brackets), the limit; simple program = the whole refresh as a Windows program "
             "would most simply write it (the body fetched into memory, WIC decoding it from "
             "there straight into a new 32-bit DIB section, no files), a second reference; "
             "fresh memory = the first write to a new buffer of the bitmap's size.")
    L.append("")
    L.append("| Picture | Size | Body | " + " | ".join(PHASES) +
             " | First | Whole | Decode alone | Whole / decode | Simple program | "
             "Whole / simple | Fresh memory |")
    L.append("|---|---|---|" + "---|" * len(PHASES) + "---|---|---|---|---|---|---|")
    for r in refresh:
        L.append("| %s | %d x %d | %s | " % (r["kind"], r["width"], r["height"],
                                            kib(r["body_bytes"])) +
                 " | ".join("%.1f" % r[p] for p in PHASES) +
                 " | %.1f | %.1f | %.1f (%.1f) | %.2f | %.1f | %.2f | %.1f |"
                 % (r["first_total"], r["total"], r["decode"], r["decode_bgra"], r["ratio"],
                    r["simple"], r["ratio_simple"], r["touch"]))
    L.append("")
    plain = [r for r in refresh if not r["https"]]
    worst = max(r["ratio"] for r in plain)
    L.append("Goal: the second and later refreshes at most 1.25 x the decode alone (median): %s "
             "(%s)." % (goal(worst <= 1.25),
                        ", ".join("%s %.2f" % (r["kind"], r["ratio"]) for r in plain)))
    L.append("")
    if fit:
        L.append("### 2b. A refresh with fit on: the %d x %d JPEG on a %s x %s screen"
                 % (fit["width"], fit["height"], fit["area"][0], fit["area"][1]))
        L.append("")
        L.append("The refresh as above, the widget's fit scaling the loaded picture to %d x %d "
                 "into its previous scaled copy (phase scale); scaling alone = the scaler on the "
                 "same loaded pixels into a bitmap it wrote before, in the same process. "
                 "Milliseconds, medians." % (fit["shown_width"], fit["shown_height"]))
        L.append("")
        L.append("| " + " | ".join(PHASES[:5]) + " | scale | " + " | ".join(PHASES[5:]) +
                 " | First | Whole | Decode alone | Scaling alone | Whole / (decode + scaling) |")
        L.append("|" + "---|" * (len(PHASES) + 6))
        L.append("| " + " | ".join("%.1f" % fit[p] for p in PHASES[:5]) + " | %.1f | " %
                 fit["scale"] + " | ".join("%.1f" % fit[p] for p in PHASES[5:]) +
                 " | %.1f | %.1f | %.1f | %.1f | %.2f |"
                 % (fit["first_total"], fit["total"], fit["decode"], fit["scale_alone"],
                    fit["ratio"]))
        L.append("")
        L.append("Goal: the whole refresh at most 1.25 x (decode alone + scaling alone): %s "
                 "(%.2f)." % (goal(fit["ratio"] <= 1.25), fit["ratio"]))
        L.append("")
    for secure in (r for r in refresh if r["https"]):
        same = next(r for r in plain if r["picture"] == secure["picture"])
        L.append("%s: the same picture from a TLS server on the same loopback, the widget's "
                 "https switch on (no goal of its own): fetch %.1f ms against %.1f over http, "
                 "whole %.1f against %.1f (%.2f x); first refresh %.1f against %.1f (the TLS "
                 "stack loaded, the handshake made)."
                 % (secure["kind"], secure["fetch"], same["fetch"], secure["total"],
                    same["total"], secure["total"] / same["total"], secure["first_total"],
                    same["first_total"]))
        L.append("")

    t, m = idle["rest"]["Tov.Exe"], idle["rest"]["tov_bench_minimal.exe"]
    bitmap = ((idle["picture"][0] * 3 + 3) // 4 * 4) * idle["picture"][1]
    L.append("## 3. Idle cost over %d s between refreshes (%d x %d JPEG shown)"
             % (idle["seconds"], idle["picture"][0], idle["picture"][1]))
    L.append("")
    L.append("The pointer rests on neither window. CPU time and wake-ups (context switches) are "
             "those of the Wine process, all threads, from /proc; private memory is "
             "Private_Clean + Private_Dirty of /proc/PID/smaps_rollup.")
    L.append("")
    L.append("| Program | CPU | Wake-ups | Private memory | RSS | GDI objects |")
    L.append("|---|---|---|---|---|---|")
    for name, v in (("Tov.Exe", t), ("minimal window", m)):
        L.append("| %s | %.0f ms | %d (%.1f/s) | %s | %s | %d |"
                 % (name, v["cpu_ms"], v["wakeups"], v["wakeups"] / idle["seconds"],
                    kib(v["private_kib"] * 1024), kib(v["rss_kib"] * 1024), v["gdi"]))
    sw = idle["switched"]["rest"]["Tov.Exe"]
    L.append("With `fullscreen` and `pause` on (their hooks and registrations in place), "
             "another widget over the same %d s: %.0f ms CPU, %d wake-ups (%.1f/s), refreshes "
             "during the window: %d." % (idle["seconds"], sw["cpu_ms"], sw["wakeups"],
                                         sw["wakeups"] / idle["seconds"],
                                         idle["switched"]["refreshes"]))
    L.append("")
    over = (t["private_kib"] - m["private_kib"]) * 1024
    cpu_extra = t["cpu_ms"] - m["cpu_ms"]
    h = idle["hover"]["Tov.Exe"]
    L.append("Before the window the widget refreshed twice more on its Refresh command (%s ms, "
             "until handled), so that it holds its spare bitmap as it does from then on. "
             "Refreshes during the window: %d. Private memory over the minimal program: %s "
             "(allowance: twice the bitmap's %s + 8192 KiB). GDI objects are counted from %s."
             % (", ".join("%.0f" % ms for ms in idle["refresh_ms"]), idle["refreshes"],
                kib(over), kib(bitmap), t["gdi_source"]))
    L.append("With the pointer resting on the picture (its hint shown) for %d s: %.0f ms CPU, "
             "%d wake-ups (%.1f/s)." % (idle["hover_seconds"], h["cpu_ms"], h["wakeups"],
                                         h["wakeups"] / idle["hover_seconds"]))
    L.append("")
    # /proc counts CPU in clock ticks (10 ms): one tick either way is no measurement.
    L.append("Goal: no measurable CPU between refreshes: %s (%.0f ms more than the minimal "
             "program in %d s, %d wake-ups against %d). Private memory within twice the "
             "bitmap + 8 MiB of the minimal program's: %s."
             % (goal(cpu_extra <= 10 and idle["refreshes"] == 0), cpu_extra, idle["seconds"],
                t["wakeups"], m["wakeups"], goal(over <= 2 * bitmap + 8 * MIB)))
    L.append("")

    L.append("## 4. Start-up to the visible window (placeholder; the refresh fails at once on "
             "a dead port)")
    L.append("")
    L.append("| Program | Median | Fastest | Runs |")
    L.append("|---|---|---|---|")
    for name, key in (("Tov.Exe", "tov"), ("minimal window", "minimal")):
        v = startup[key]
        L.append("| %s | %.0f ms | %.0f ms | %d |" % (name, v["median_ms"], v["min_ms"],
                                                    v["runs"]))
    L.append("")
    L.append("Goal: within 1.2 x the minimal program: %s (%.2f; fastest against fastest %.2f)."
             % (goal(startup["ratio"] <= 1.2), startup["ratio"],
                startup["tov"]["min_ms"] / startup["minimal"]["min_ms"]))
    L.append("")
    f = startup["first_use"]
    L.append("The hint and the settings dialog are made when first needed. What that costs then, "
             "timed from another process of the same Wine, each message sent until the widget "
             "has handled it (a widget showing its placeholder; median of %d widget processes, "
             "the slowest in brackets):" % f["runs"])
    L.append("")
    L.append("| | First | Later |")
    L.append("|---|---|---|")
    L.append("| mouse move over the picture (the first makes the hint) | %.1f ms (%.1f) | "
             "%.1f ms |" % (f["hover_first_ms"], f["hover_first_max_ms"], f["hover_later_ms"]))
    L.append("| Settings... (the first makes the dialog) | %.1f ms (%.1f) | %.1f ms |"
             % (f["settings_first_ms"], f["settings_first_max_ms"], f["settings_later_ms"]))
    L.append("")
    L.append("Goal: each first use under 100 ms (median): %s."
             % goal(max(f["hover_first_ms"], f["settings_first_ms"]) < 100))
    L.append("")

    L.append("## 5. Size (statically linked, Release)")
    L.append("")
    L.append("| Build | Tov.Exe | %s | Together | Together, stripped |" % MCL_DLL)
    L.append("|---|---|---|---|---|")
    for r in sizes:
        L.append("| %s | %s | %s | %s | %s |"
                 % (r["arch"], kib(r["exe"]), kib(r["dll"]), kib(r["exe"] + r["dll"]),
                    kib(r["exe_stripped"] + r["dll_stripped"])))
    L.append("")
    if scaling:
        L += scale_bench.scale_lines(scaling, goal)
    if zoom:
        L.append("## 7. Zoom: a Ctrl + wheel notch to the window repainted at the new size")
        L.append("")
        L.append("`Tov.Exe` showing the %d x %d JPEG; `tov_bench_probe zoom` sends it Ctrl + "
                 "wheel notches over the picture, by turns a step down (90 %%: the picture "
                 "scaled to %d x %d) and back up (100 %%: the loaded picture itself), and times "
                 "each from the message until the window has its new size and nothing left to "
                 "paint (its update region empty), from another process of the same Wine. "
                 "Scaling alone: `tov_bench_scale` under the same Wine on pixels of the same "
                 "size. Medians of %d notches each way after a warm-up pair."
                 % (zoom["picture"] + zoom["target"] + (zoom["rounds"],)))
        L.append("")
        L.append("| Notch | Median | Slowest | Scaling alone | Notch / scaling |")
        L.append("|---|---|---|---|---|")
        L.append("| down a step (scaled) | %.1f ms | %.1f ms | %.1f ms | %.2f |"
                 % (zoom["down_ms"], zoom["slowest_ms"], zoom["alone_ms"], zoom["ratio"]))
        L.append("| back to 100 %% (no scaling) | %.1f ms | | | |" % zoom["up_ms"])
        L.append("")
        L.append("The window's part alone (`tov_bench_probe resize`: a window of the probe's own "
                 "showing a bitmap of the picture's size, resized to the step's and repainted, in "
                 "its own process): %.1f ms; the notch against the scaling and that together: "
                 "%.2f." % (zoom["resize_ms"], zoom["ratio_resize"]))
        L.append("")
        L.append("Goal: median under 50 ms: %s (%.1f ms); at most 1.2 x the scaling alone: %s "
                 "(%.2f)." % (goal(zoom["down_ms"] < 50), zoom["down_ms"],
                              goal(zoom["ratio"] <= 1.2), zoom["ratio"]))
        L.append("")
    if animation:
        L += animation_lines(animation)
    if switches:
        w = switches
        t, m = w["idle"]["Tov.Exe"], w["idle"]["tov_bench_minimal.exe"]
        L.append("## 9. Every switch on (%s)" % ", ".join(SWITCHES))
        L.append("")
        L.append("The six values sealed \"1\" as the settings dialog stores them (`tov_seal`); "
                 "a switch the widget does not have yet is stored and ignored. Start-up as in "
                 "row 4 (median of %d), and the same with the six sealed \"0\", in blocks by "
                 "turns; idle as in row 3 over %d s, the widget showing the JPEG "
                 "(its window %d x %d), the pointer on neither window."
                 % (w["startup_runs"], w["seconds"], w["window"][0], w["window"][1]))
        L.append("")
        L.append("| | Tov.Exe | minimal window | Ratio |")
        L.append("|---|---|---|---|")
        L.append("| start-up, every switch sealed off | %.0f ms | %.0f ms | %.2f |"
                 % (w["off_tov"], w["off_minimal"], w["off_ratio"]))
        L.append("| start-up, every switch on | %.0f ms | %.0f ms | %.2f |"
                 % (w["tov"], w["minimal"], w["startup_ratio"]))
        L.append("| idle CPU | %.0f ms | %.0f ms | |" % (t["cpu_ms"], m["cpu_ms"]))
        L.append("| idle wake-ups | %d | %d | |" % (t["wakeups"], m["wakeups"]))
        L.append("")
        L.append("Goals: idle 0 ms CPU and 0 wake-ups: %s; start-up within 1.2 x the minimal "
                 "program: %s (%.2f)."
                 % (goal(t["cpu_ms"] <= m["cpu_ms"] and t["wakeups"] <= m["wakeups"]),
                    goal(w["startup_ratio"] <= 1.2), w["startup_ratio"]))
        L.append("")
    L.append("## Commands")
    L.append("")
    L.append("```")
    for line in cfg.commands:
        L.append(line)
    L.append("```")
    with open(path, "w") as f:
        f.write("\n".join(L) + "\n")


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
    wine = None
    try:
        log("pictures (scale %.1f)" % cfg.scale)
        make_pictures(cfg.serve, cfg.scale)
        server = Server(cfg.serve, work)
        wine = Wine(cfg, work)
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
        animation = bench_animation(cfg, server, wine)
        log("5. size")
        sizes = bench_size(cfg)
        log("6. scaling")
        scaling = scale_bench.bench_scale(
            os.path.join(cfg.native, "bench", "tov_bench_scale"), work, cfg.scale_rounds,
            cfg.scale, (WINE64, wine.env, BENCH_DIR_WIN + "\\tov_bench_scale.exe", unix_to_wine))
        log("7. zoom")
        zoom = bench_zoom(cfg, server, wine, work)
        log("9. every switch on")
        switches = bench_switches(cfg, server, wine)
        cfg.commands = [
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
        write_results(cfg.out, cfg, machine(), http, refresh, idle, startup, sizes,
                      load_start, load(), started, time.monotonic() - t0, scaling, fit, zoom,
                      refetch, switches, animation)
        log("wrote " + cfg.out)
    except (BenchError, subprocess.CalledProcessError, OSError, ValueError, KeyError) as e:
        log("FAILED: %s" % e)
        log("work files kept in " + work)
        return 1
    finally:
        if server:
            server.stop()
        if wine:
            for proc in wine.spawned:
                wine.stop(proc)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
