#!/usr/bin/python3
"""Calibration over many files on a Dask cluster against the same in one process, run by hand
(not a test):

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py [--build build] [--files 200]
        [--samples 200000] [--workers 2] [--rounds 3] [--directory /tmp/vek-dask-bench]

The files are made once with build/bin/vek-profile-synth (seeds 1..files) and kept in the
directory for later runs. Each round times, interleaved:

1. in one process: vp.calibrate over every file loaded with vp.load (all stores held);
2. in one process, folding: vp.calibration_partial of each file, vp.merge_partials,
   vp.finish_calibration (one store at a time);
3. vek_profile.dask.calibrate on vek_profile.dask.local_cluster(workers), single-threaded worker
   processes (started before the round, not timed).

Both in-process sides run on one thread (vp.load and vp.calibrate read and calibrate on one
thread); the Dask side has `workers` worker processes of one task thread each, and the client,
the scheduler and the nannies in this process. Every file is read once before the rounds and
again before each round, so that all sides find them in the page cache.

Before the rounds it times one file's load, its partial and the merge of two partials (the
model of docs/fleet.md uses these). It checks that the three databases are equal, and prints
per round the walls, the load average, the bytes the workers sent (Dask's own counter,
Worker.transfer_outgoing_bytes_total: partials to the merging workers and results to the
client) and the tasks' arguments sent to them (the pickled paths), each per file against the
mean file size, and each worker's peak resident memory (VmHWM), whose growth over the worker's
resident memory before the call is set against one batch's bytes.

Each side's CPU seconds go with its wall: on a loaded machine the one process of an in-process
side gets a smaller share of the cores than the Dask side's several, which flatters Dask's
wall ratio, and the CPU seconds show that. For the Dask side they are those of each worker
process and of this process (client, scheduler and nannies), with, from Dask's task stream,
the tasks' compute time against wall × workers. The last line gives the criterion's ratios:
Dask wall / in-process wall (medians of the per-round ratios, against vp.calibrate and against
the fold), the bytes sent a file / the mean file size, and the largest such growth / the
largest batch's bytes.
"""
import argparse
import os
import pathlib
import pickle
import statistics
import subprocess
import time

from distributed import Client, get_task_stream

import vek_profile as vp
import vek_profile.dask as vpd


def load_average():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def make_files(build, directory, files, samples):
    directory.mkdir(parents=True, exist_ok=True)
    paths = []
    for seed in range(1, files + 1):
        path = directory / f"profile-{samples}-{seed:04d}.json"
        if not path.exists():
            partial = path.with_suffix(".part")
            subprocess.run(
                [
                    build / "bin" / "vek-profile-synth",
                    "--samples",
                    str(samples),
                    "--seed",
                    str(seed),
                    "-o",
                    str(partial),
                ],
                check=True,
            )
            partial.rename(path)
        paths.append(str(path))
    return paths


def warm(paths):
    """Reads every file once, so that each side finds them in the page cache."""
    for path in paths:
        with open(path, "rb") as file:
            while file.read(1 << 24):
                pass


def cpu_seconds():
    times = os.times()
    return times.user + times.system


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def in_process(paths):
    return vp.calibrate([vp.load(path) for path in paths], target="t", build_id="b")


def folded(paths):
    merged = vp.merge_partials([])
    for path in paths:
        merged = vp.merge_partials([merged, vp.calibration_partial(path)])
    return vp.finish_calibration(merged, target="t", build_id="b")


def resident_bytes(field):
    """The process's own peak (VmHWM) or present (VmRSS) resident memory. Not ru_maxrss: a
    worker process is forked from this one before it runs Python anew, and ru_maxrss keeps the
    parent's peak."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def worker_counters(dask_worker):
    return {
        "sent": dask_worker.transfer_outgoing_bytes_total,
        "peak_rss": resident_bytes("VmHWM"),
        "rss": resident_bytes("VmRSS"),
        "cpu": cpu_seconds(),
    }


def same(left, right):
    return left.to_dict("records") == right.to_dict("records") and all(
        getattr(left, name) == getattr(right, name) for name in vp.CalibrationFrame._metadata
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=pathlib.Path("build"))
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--samples", type=int, default=200_000)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument(
        "--directory", type=pathlib.Path, default=pathlib.Path("/tmp/vek-dask-bench")
    )
    arguments = parser.parse_args()

    paths = make_files(arguments.build, arguments.directory, arguments.files, arguments.samples)
    mean_size = statistics.mean(os.path.getsize(path) for path in paths)
    store_bytes = vp.load(paths[0]).memory_bytes
    batches = vpd._batches(paths, vpd.BATCH_BYTES)
    argument_bytes = sum(len(pickle.dumps(batch)) for batch in batches)
    batch_bytes = max(sum(os.path.getsize(path) for _, path in batch) for batch in batches)
    warm(paths)
    print(
        f"{len(paths)} files of {arguments.samples} samples, mean {mean_size / 1e6:.1f} MB; "
        f"one store {store_bytes / 1e6:.1f} MB; {len(batches)} batches of up to "
        f"{vpd.BATCH_BYTES / 2**20:.0f} MiB (the largest {batch_bytes / 1e6:.1f} MB); "
        f"{arguments.workers} worker processes; in-process sides on 1 thread"
    )

    load_wall, _ = timed(lambda: vp.load(paths[0]))
    partial_wall, partial = timed(lambda: vp.calibration_partial(paths[0]))
    other = vp.calibration_partial(paths[1])
    merges = [timed(lambda: vp.merge_partials([partial, other]))[0] for _ in range(20)]
    print(
        f"one file: load {load_wall * 1e3:.0f} ms, load and partial {partial_wall * 1e3:.0f} ms; "
        f"partial {len(partial)} bytes; merging two partials {statistics.median(merges) * 1e3:.2f}"
        f" ms (median of 20); {load_average()}"
    )

    walls = {"in-process": [], "folded": [], "dask": []}
    sent_ratios, peak_ratios = [], []
    for round_number in range(1, arguments.rounds + 1):
        warm(paths)
        cpu = cpu_seconds()
        wall, expected = timed(lambda: in_process(paths))
        cpu = cpu_seconds() - cpu
        walls["in-process"].append(wall)
        print(
            f"round {round_number}: in-process {wall:.2f} s (CPU {cpu:.2f} s), {load_average()}",
            flush=True,
        )

        cpu = cpu_seconds()
        wall, result = timed(lambda: folded(paths))
        cpu = cpu_seconds() - cpu
        walls["folded"].append(wall)
        assert same(result, expected), "the folded partials differ from vp.calibrate"
        print(
            f"round {round_number}: folded {wall:.2f} s (CPU {cpu:.2f} s), {load_average()}",
            flush=True,
        )

        cluster = vpd.local_cluster(arguments.workers)
        with Client(cluster) as client:
            client.wait_for_workers(arguments.workers)
            before = client.run(worker_counters)
            own_before = cpu_seconds()
            with get_task_stream(client) as stream:
                wall, result = timed(
                    lambda: vpd.calibrate(paths, client=client, target="t", build_id="b")
                )
            own_cpu = cpu_seconds() - own_before
            counters = client.run(worker_counters)
        cluster.close()
        walls["dask"].append(wall)
        assert same(result, expected), "the Dask calibration differs from vp.calibrate"
        sent = sum(counter["sent"] for counter in counters.values())
        peaks = sorted(counter["peak_rss"] for counter in counters.values())
        worker_cpu = [counters[name]["cpu"] - before[name]["cpu"] for name in sorted(counters)]
        compute = sum(
            part["stop"] - part["start"]
            for task in stream.data
            for part in task["startstops"]
            if part["action"] == "compute"
        )
        sent_ratios.append(sent / len(paths) / mean_size)
        growth = max(counters[name]["peak_rss"] - before[name]["rss"] for name in counters)
        peak_ratios.append(growth / batch_bytes)
        print(
            f"round {round_number}: dask {wall:.2f} s, {load_average()}; workers sent "
            f"{sent} bytes ({sent / len(paths):.0f} a file, "
            f"{100 * sent / len(paths) / mean_size:.4f}% of a file), task arguments "
            f"{argument_bytes / len(paths):.0f} bytes a file; worker peak memory "
            + ", ".join(f"{peak / 1e6:.0f} MB" for peak in peaks)
            + f" (at most {growth / 1e6:.0f} MB above the resident memory before the call)"
            + "; CPU: workers "
            + ", ".join(f"{seconds:.2f} s" for seconds in worker_cpu)
            + f", this process (client, scheduler, nannies) {own_cpu:.2f} s; tasks computing "
            f"{compute:.2f} s of {wall * arguments.workers:.2f} s wall x workers "
            f"({100 * compute / (wall * arguments.workers):.0f}%)",
            flush=True,
        )

    medians = {name: statistics.median(values) for name, values in walls.items()}
    ratio = {
        name: statistics.median(d / w for d, w in zip(walls["dask"], walls[name]))
        for name in ("in-process", "folded")
    }
    print(
        "medians: "
        + ", ".join(f"{name} {value:.2f} s" for name, value in medians.items())
        + f"; {load_average()}"
    )
    print(
        f"criterion: dask / in-process {ratio['in-process']:.2f}, dask / folded "
        f"{ratio['folded']:.2f} (medians of the rounds' ratios; at most 0.65); bytes sent a file "
        f"/ file size {100 * max(sent_ratios):.3f}% (largest round; at most 1%); worker peak above "
        f"its resident memory before the call / one batch's bytes {max(peak_ratios):.2f} (largest "
        f"round; {batch_bytes / 1e6:.1f} MB a batch)"
    )

if __name__ == "__main__":
    main()
