"""Row 6 of the benchmarks: the scaler of zoom and fit (tov_bench_scale, natively and under
Wine) against Pillow's Image.resize on the same pixels with the same filter family (BOX when
shrinking, BILINEAR when enlarging), interleaved round by round in one run. run_bench.py calls
bench_scale and scale_lines; on its own:

    /usr/bin/python3 bench/scale_bench.py NATIVE_BUILD_DIR [ROUNDS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

# (label, source size, target size, filter): the widget's fit of a photo to a 1920 x 1080
# screen, the smallest zoom step, and a webcam picture at 200 %.
CASES = (
    ("4000 x 3000 shrunk to fit 1920 x 1080", (4000, 3000), (1440, 1080), "BOX"),
    ("4000 x 3000 shrunk to 25 %", (4000, 3000), (1000, 750), "BOX"),
    ("640 x 480 enlarged to 200 %", (640, 480), (1280, 960), "BILINEAR"),
)
# The scaler's working memory allowed beside the source and the result, in rows of the 24-bit
# target: its rows of wider samples and its kernel, nothing of the source's height.
WORK_ROWS = 32
# Each side's timings a round: one process (ours) or one loop (Pillow) of this many.
PER_ROUND = 5


def _photo(size, seed):
    """Pixels with the detail of a photo: gradients, shapes, noise."""
    import random
    from PIL import Image, ImageDraw, ImageFilter
    w, h = size
    rnd = random.Random(seed)
    grad = Image.linear_gradient("L").resize((w, h))
    img = Image.merge("RGB", (grad, grad.rotate(90).resize((w, h)), Image.new("L", (w, h), 90)))
    d = ImageDraw.Draw(img)
    for _ in range(200):
        x, y, r = rnd.randrange(w), rnd.randrange(h), rnd.randrange(2, max(3, w // 10))
        d.ellipse((x - r, y - r, x + r, y + r),
                  fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    img = img.filter(ImageFilter.GaussianBlur(1))
    return Image.blend(img, Image.effect_noise((w, h), 24).convert("RGB"), 0.12)


def _ours(argv, work, timeout=300, env=None):
    # Output through a file: Wine's services may keep a pipe open.
    out_path = os.path.join(work, "scale.out")
    with open(out_path, "wb") as out:
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                       timeout=timeout, env=env, check=True)
    with open(out_path) as f:
        lines = [json.loads(line) for line in f if line.startswith("{")]
    return [r["seconds"] for r in lines], max(r["work_bytes"] for r in lines)


def bench_scale(native_exe, work, rounds, scale=1.0, wine=None):
    """{label: {...}} of medians in seconds. wine: (wine64 path, env, the win64 exe's Windows
    path, a function from a Linux path to its Windows path), or None."""
    from PIL import Image
    results = []
    for index, (label, source, target, filter_name) in enumerate(CASES):
        source = tuple(max(8, int(v * scale)) for v in source)
        target = tuple(max(1, int(v * scale)) for v in target)
        picture = _photo(source, index)
        raw = os.path.join(work, "scale-%d.raw" % index)
        with open(raw, "wb") as f:
            f.write(picture.tobytes())
        args = [str(v) for v in source + target] + [str(PER_ROUND)]
        resample = getattr(Image, filter_name)
        if scale != 1.0:
            label += " (here %d x %d to %d x %d)" % (source + target)
        row = {"label": label, "source": source, "target": target, "filter": filter_name,
               "ours": [], "pillow": [], "wine": [], "work_bytes": 0}
        for _ in range(rounds):
            seconds, work_bytes = _ours([native_exe, raw] + args, work)
            row["ours"] += seconds
            row["work_bytes"] = max(row["work_bytes"], work_bytes)
            for _ in range(PER_ROUND):
                t = time.perf_counter()
                picture.resize(target, resample)
                row["pillow"].append(time.perf_counter() - t)
            if wine:
                wine64, env, exe, to_windows = wine
                row["wine"] += _ours([wine64, exe, to_windows(raw)] + args, work, env=env)[0]
        os.unlink(raw)
        for side in ("ours", "pillow", "wine"):
            row[side + "_s"] = statistics.median(row[side]) if row[side] else float("nan")
        row["ratio"] = row["ours_s"] / row["pillow_s"]
        row["wine_ratio"] = row["wine_s"] / row["pillow_s"] if row["wine"] else float("nan")
        results.append(row)
    return results


def scale_lines(results, goal):
    """The section of RESULTS.md."""
    L = ["## 6. Scaling (zoom and fit): core/image against Pillow's Image.resize, same pixels",
         ""]
    L.append("24-bit pixels as the converter writes them; Pillow's BOX when shrinking and "
             "BILINEAR when enlarging; medians of %d timings each, the two sides interleaved "
             "round by round. Under Wine: the same program built for win64." %
             len(results[0]["ours"]))
    L.append("")
    L.append("| Case | Ours | Pillow | Ratio | Ours under Wine | Ratio | Working memory |")
    L.append("|---|---|---|---|---|---|---|")
    for r in results:
        L.append("| %s | %.1f ms | %.1f ms | %.2f | %.1f ms | %.2f | %.1f KiB (%.1f target "
                 "rows) |"
                 % (r["label"], r["ours_s"] * 1000, r["pillow_s"] * 1000, r["ratio"],
                    r["wine_s"] * 1000, r["wine_ratio"], r["work_bytes"] / 1024,
                    r["work_bytes"] / (r["target"][0] * 3)))
    L.append("")
    worst = max(max(r["ratio"], r["wine_ratio"] if r["wine"] else 0) for r in results)
    rows = max(r["work_bytes"] / (r["target"][0] * 3) for r in results)
    L.append("Goal: at most 1.0 x Pillow's time: %s (the largest ratio %.2f). Memory: beside "
             "the source and the result the scaler allocates only its working rows (16-bit "
             "samples, 32-bit sums) and the kernel's weights, all of the target's width: the "
             "most it held at once, counted over every allocation of the process, is in the "
             "last column in rows of the 24-bit target, against Pillow's intermediate picture "
             "of the source's height. Goal read as the source, the result and a few such rows, "
             "none of the source's height (at most %d target rows): %s (at most %.1f)."
             % (goal(worst <= 1.0), worst, WORK_ROWS, goal(rows <= WORK_ROWS), rows))
    L.append("")
    return L


if __name__ == "__main__":
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        found = bench_scale(os.path.join(build, "bench", "tov_bench_scale"), work,
                            int(sys.argv[2]) if len(sys.argv) > 2 else 3)
    print("\n".join(scale_lines(found, lambda met: "met" if met else "**missed**")))
