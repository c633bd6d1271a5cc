#!/usr/bin/env python3
"""Reads the JSON output of vek-profile-bench and prints per-sample figures and the ratios the
suite is judged by. Uses CPU time by default (the machines are shared; wall time counts other
processes' turns), or wall time with --real. The store's figures are read against BM_StorePass. A run with --benchmark_repetitions=N gives each
benchmark N figures: the middle one is used (the lower of the two middle ones for even N), or the
smallest with --min (the run least disturbed by other processes)."""
import json
import sys


def load(path, field, smallest):
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or "error_occurred" in b:
            continue
        name = b.get("run_name", b["name"]).removesuffix("/real_time")
        runs.setdefault(name, []).append((b[field] * scale[b["time_unit"]], b))
    times = {}
    for name, figures in runs.items():
        figures.sort(key=lambda figure: figure[0])
        times[name] = figures[0] if smallest else figures[(len(figures) - 1) // 2]
    return times


def per_item(times, name, items):
    return times[name][0] / items if name in times else None


def fmt(value, digits=1):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return None if a is None or b is None else a / b


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    field = "real_time" if "--real" in sys.argv else "cpu_time"
    times = load(args[0], field, "--min" in sys.argv)
    sizes = [10_000, 100_000, 1_000_000, 10_000_000]
    cases = ["default", "kind", "kernel", "operation", "phase", "tile", "metadata",
             "selective", "at_offset", "listing_100", "listing_all"]
    print(f"per-sample ns ({field})")
    print("| benchmark | " + " | ".join(f"{s:.0e}" for s in sizes) +
          " | x pass at 1e6 | x pass at 1e7 | growth 1e5->1e7 | bytes/matched at 1e6 |")
    print("|---" * (len(sizes) + 5) + "|")
    rows = [("BM_Pass", "BM_Pass/{}")] + [(c, "BM_Query/" + c + "/{}") for c in cases]
    for label, pattern in rows:
        cells = [per_item(times, pattern.format(s), s) for s in sizes]
        pass_cells = [per_item(times, f"BM_Pass/{s}", s) for s in sizes]
        memory = times.get(pattern.format(1_000_000), (None, {}))[1].get(
            "extra_bytes_per_matched_sample")
        print(f"| {label} | " + " | ".join(fmt(c) for c in cells) +
              f" | {fmt(ratio(cells[2], pass_cells[2]), 2)} | {fmt(ratio(cells[3], pass_cells[3]), 2)}"
              f" | {fmt(ratio(cells[3], cells[1]), 2)} | {fmt(memory)} |")
    print()
    print(f"the store, per-sample ns ({field})")
    print("| benchmark | " + " | ".join(f"{s:.0e}" for s in sizes) +
          " | x store pass at 1e6 | x store pass at 1e7 | growth 1e5->1e7 | x BM_Query at 1e6 |")
    print("|---" * (len(sizes) + 5) + "|")
    rows = [("BM_StorePass", "BM_StorePass/{}", "BM_Pass/{}")] + [
        (c, "BM_StoreQuery/" + c + "/{}/threads:1", "BM_Query/" + c + "/{}") for c in cases]
    for label, pattern, owning in rows:
        cells = [per_item(times, pattern.format(s), s) for s in sizes]
        pass_cells = [per_item(times, f"BM_StorePass/{s}", s) for s in sizes]
        owning_cell = per_item(times, owning.format(1_000_000), 1_000_000)
        print(f"| {label} | " + " | ".join(fmt(c) for c in cells) +
              f" | {fmt(ratio(cells[2], pass_cells[2]), 2)} | {fmt(ratio(cells[3], pass_cells[3]), 2)}"
              f" | {fmt(ratio(cells[3], cells[1]), 2)} | {fmt(ratio(cells[2], owning_cell), 2)} |")
    for s in sizes:
        name = f"BM_StorePass/{s}"
        if name in times and "store_bytes_per_sample" in times[name][1]:
            print(f"store bytes per sample at {s:.0e}: "
                  f"{times[name][1]['store_bytes_per_sample']:.2f}")
    print()
    print("the store's query on n threads: wall-clock ms, and the ratio to one thread")
    walls = load(args[0], "real_time", "--min" in sys.argv)
    counts = sorted({int(name.rsplit(":", 1)[1]) for name in walls
                     if name.startswith("BM_StoreQuery/") and "/threads:" in name})
    print("| case | samples | " + " | ".join(f"{n} threads" for n in counts) + " |")
    print("|---" * (len(counts) + 2) + "|")
    for c in cases:
        for s in sizes[2:]:
            base = walls.get(f"BM_StoreQuery/{c}/{s}/threads:1")
            cells = []
            for n in counts:
                figure = walls.get(f"BM_StoreQuery/{c}/{s}/threads:{n}")
                cells.append("-" if figure is None else f"{figure[0] / 1e6:.1f}" + (
                    f" ({figure[0] / base[0]:.2f})" if base and n != 1 else ""))
            if any(cell != "-" for cell in cells):
                print(f"| {c} | {s:.0e} | " + " | ".join(cells) + " |")
    print()
    print("exchange_role_cycles, ns per activity")
    counts = [10, 100, 1000, 10_000, 100_000, 1_000_000]
    values = [per_item(times, f"BM_ExchangeRoleCycles/{n}", n) for n in counts]
    print("| " + " | ".join(str(n) for n in counts) + " | growth 1e3->1e6 |")
    print("|---" * (len(counts) + 1) + "|")
    print("| " + " | ".join(fmt(v) for v in values) +
          f" | {fmt(ratio(values[5], values[2]), 2)} |")
    for name in ("BM_Calibrate/1", "BM_Calibrate/16", "BM_LoadProfile/100000",
                 "BM_LoadProfile/1000000"):
        if name in times:
            t, b = times[name]
            extra = ""
            if "bytes_per_second" in b:
                extra = f", {b['bytes_per_second'] / 1e6:.1f} MB/s"
            print(f"{name}: {t / 1e6:.1f} ms, {b['items_per_second'] / 1e6:.2f} M items/s{extra}")


if __name__ == "__main__":
    main()
