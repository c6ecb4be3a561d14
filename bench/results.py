"""RESULTS.md from the benchmarks' results: one renderer per section, in the table SECTIONS.

Each renderer takes the result of its row (what run_bench.py's bench_* function returned) and
gives the section's lines; write_results puts them together in the table's order.
"""

import scale_bench  # beside this file

MIB = 1024 * 1024
PHASES = ("fetch", "write", "convert", "load", "delete", "size", "paint")


def kib(n):
    return "%.0f KiB" % (n / 1024.0)


def goal(met):
    return "met" if met else "**missed**"


def header_lines(run):
    """The title and the machine: run is {command, started, took, machine, load_start,
    load_end, commands}."""
    L = []
    info = run["machine"]
    L.append("# Benchmark results")
    L.append("")
    L.append("Written by `%s` on %s (%.0f s). What each figure means and what was found where a "
             "goal is missed: [README.md](README.md)." % (run["command"], run["started"],
                                                          run["took"]))
    L.append("")
    L.append("| Machine | |")
    L.append("|---|---|")
    L.append("| CPUs (nproc) | %s, %s |" % (info["nproc"], info["cpu"]))
    L.append("| Memory | %s |" % info["memory"])
    L.append("| Kernel | %s |" % info["kernel"])
    L.append("| Wine | %s |" % info["wine"])
    L.append("| curl | %s |" % info["curl"])
    L.append("| Load average (1, 5, 15 min) | %s at the start, %s at the end |"
             % (run["load_start"], run["load_end"]))
    L.append("")
    return L


def http_lines(http):
    """1: the transfer, a row per client."""
    L = []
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
    return L


def refetch_lines(r):
    """1c: the transfer as a refresh after the first fetches."""
    L = []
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
    return L


def refresh_lines(refresh):
    """2: the refresh path, a row per picture."""
    L = []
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
    return L


def fit_lines(fit):
    """2b: the refresh with fit on."""
    L = []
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
    return L


def refresh_https_lines(refresh):
    """2 over https: each beside the same picture over http."""
    L = []
    plain = [r for r in refresh if not r["https"]]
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
    return L


def idle_lines(idle):
    """3: idle cost, then with the pointer on the picture."""
    L = []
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
    return L


def startup_lines(startup):
    """4: start-up and the first uses."""
    L = []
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
    return L


def size_lines(sizes):
    """5: a row per build; sizes["dll"] is the library's name."""
    L = []
    L.append("## 5. Size (statically linked, Release)")
    L.append("")
    L.append("| Build | Tov.Exe | %s | Together | Together, stripped |" % sizes["dll"])
    L.append("|---|---|---|---|---|")
    for r in sizes["rows"]:
        L.append("| %s | %s | %s | %s | %s |"
                 % (r["arch"], kib(r["exe"]), kib(r["dll"]), kib(r["exe"] + r["dll"]),
                    kib(r["exe_stripped"] + r["dll_stripped"])))
    L.append("")
    return L


def zoom_lines(zoom):
    """7: a Ctrl + wheel notch."""
    L = []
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
    return L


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


def switch_lines(w):
    """9: every switch on; w["names"] are the switches."""
    L = []
    t, m = w["idle"]["Tov.Exe"], w["idle"]["tov_bench_minimal.exe"]
    L.append("## 9. Every switch on (%s)" % ", ".join(w["names"]))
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
    return L


def command_lines(run):
    """The commands that made the figures."""
    L = []
    L.append("## Commands")
    L.append("")
    L.append("```")
    for line in run["commands"]:
        L.append(line)
    L.append("```")
    return L


# (the result's name, its section's renderer), in the order of the page; a row without a
# result is left out.
SECTIONS = (
    ("run", header_lines),
    ("http", http_lines),
    ("refetch", refetch_lines),
    ("refresh", refresh_lines),
    ("fit", fit_lines),
    ("refresh", refresh_https_lines),
    ("idle", idle_lines),
    ("startup", startup_lines),
    ("sizes", size_lines),
    ("scaling", lambda scaling: scale_bench.scale_lines(scaling, goal)),
    ("zoom", zoom_lines),
    ("animation", animation_lines),
    ("switches", switch_lines),
    ("run", command_lines),
)


def write_results(path, results):
    """Writes the page of results ({name: result}, the names of SECTIONS) to path."""
    L = []
    for name, render in SECTIONS:
        if results.get(name):
            L += render(results[name])
    with open(path, "w") as f:
        f.write("\n".join(L) + "\n")
