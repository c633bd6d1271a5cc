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
3. vek_profile.dask.calibrate on a LocalCluster of `workers` single-threaded worker processes
   (started before the round, not timed).

Before the rounds it times one file's load, its partial and the merge of two partials (the
model of docs/fleet.md uses these). It checks that the three databases are equal, and prints
per round the walls, the load average, the bytes the workers sent (Dask's own counter,
Worker.transfer_outgoing_bytes_total: partials to the merging workers and results to the
client) and the tasks' arguments sent to them (the pickled paths), each per file against the
mean file size, and each worker's peak resident memory (VmHWM) against one store's size.
"""
import argparse
import os
import pathlib
import pickle
import statistics
import subprocess
import time

from distributed import Client, LocalCluster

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


def peak_resident_bytes():
    """The process's own peak resident memory (VmHWM). Not ru_maxrss: a worker process is
    forked from this one before it runs Python anew, and ru_maxrss keeps the parent's peak."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def worker_counters(dask_worker):
    return {"sent": dask_worker.transfer_outgoing_bytes_total, "peak_rss": peak_resident_bytes()}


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
    print(
        f"{len(paths)} files of {arguments.samples} samples, mean {mean_size / 1e6:.1f} MB; "
        f"one store {store_bytes / 1e6:.1f} MB; {len(batches)} batches of up to "
        f"{vpd.BATCH_BYTES / 2**20:.0f} MiB; {arguments.workers} worker processes"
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
    for round_number in range(1, arguments.rounds + 1):
        wall, expected = timed(lambda: in_process(paths))
        walls["in-process"].append(wall)
        print(f"round {round_number}: in-process {wall:.2f} s, {load_average()}", flush=True)

        wall, result = timed(lambda: folded(paths))
        walls["folded"].append(wall)
        assert same(result, expected), "the folded partials differ from vp.calibrate"
        print(f"round {round_number}: folded {wall:.2f} s, {load_average()}", flush=True)

        cluster = LocalCluster(
            n_workers=arguments.workers,
            threads_per_worker=1,
            processes=True,
            dashboard_address=":0",
        )
        with Client(cluster) as client:
            client.wait_for_workers(arguments.workers)
            wall, result = timed(lambda: vpd.calibrate(paths, client=client, target="t",
                                                       build_id="b"))
            counters = client.run(worker_counters)
        cluster.close()
        walls["dask"].append(wall)
        assert same(result, expected), "the Dask calibration differs from vp.calibrate"
        sent = sum(counter["sent"] for counter in counters.values())
        peaks = sorted(counter["peak_rss"] for counter in counters.values())
        print(
            f"round {round_number}: dask {wall:.2f} s, {load_average()}; workers sent "
            f"{sent} bytes ({sent / len(paths):.0f} a file, "
            f"{100 * sent / len(paths) / mean_size:.4f}% of a file), task arguments "
            f"{argument_bytes / len(paths):.0f} bytes a file; worker peak memory "
            + ", ".join(f"{peak / 1e6:.0f} MB" for peak in peaks),
            flush=True,
        )

    medians = {name: statistics.median(values) for name, values in walls.items()}
    print(
        "medians: "
        + ", ".join(f"{name} {value:.2f} s" for name, value in medians.items())
        + f"; dask / in-process {medians['dask'] / medians['in-process']:.2f}, "
        f"dask / folded {medians['dask'] / medians['folded']:.2f}"
    )


if __name__ == "__main__":
    main()
