#!/usr/bin/python3
"""Timings of the Python package against the C++ library, run by hand (not a test):

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--build build] [--rounds 7]

1. vp.load of a 10^6-sample file against the C++ load of the same bytes
   (build/bin/vek-profile-load-query-timing, a separate process, timed inside it);
2. vp.query(p).groups against the C++ default query over the same profile;
3. two default queries in two threads against the same two queries one after the other;
4. the Python memory that p.columns() allocates on a 10^7-sample profile (tracemalloc).

The machine may be shared: the C++ and Python runs are interleaved round by round, every figure
is the median of the rounds with its spread, and the load average is printed with each.
"""
import argparse
import gc
import json
import os
import pathlib
import statistics
import subprocess
import tempfile
import threading
import time
import tracemalloc

import vek_profile as vp


def load_average():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def summary(values):
    return f"median {statistics.median(values) * 1e3:.1f} ms (min {min(values) * 1e3:.1f}, max {max(values) * 1e3:.1f})"


def synth(build, samples, path):
    if not path.exists():
        subprocess.run(
            [build / "bin" / "vek-profile-synth", "--samples", str(samples), "-o", str(path)],
            check=True,
        )


def cxx_times(build, path):
    done = subprocess.run(
        [build / "bin" / "vek-profile-load-query-timing", str(path), "1"],
        capture_output=True,
        check=True,
    )
    times = json.loads(done.stdout)
    return times["load"][0], times["query"][0]


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def load_and_query(build, path, rounds):
    cxx_load, cxx_query, py_load, py_query = [], [], [], []
    for _ in range(rounds):
        load, query = cxx_times(build, path)
        cxx_load.append(load)
        cxx_query.append(query)
        seconds, profile = timed(lambda: vp.load(path))
        py_load.append(seconds)
        py_query.append(timed(lambda: vp.query(profile).groups)[0])
        del profile
        gc.collect()
    print(f"load of {path.name} ({path.stat().st_size / 1e6:.0f} MB), {load_average()}")
    print(f"  C++    {summary(cxx_load)}")
    print(f"  Python {summary(py_load)}")
    print(f"  ratio of medians {statistics.median(py_load) / statistics.median(cxx_load):.3f}")
    print(f"default query, {load_average()}")
    print(f"  C++    {summary(cxx_query)}")
    print(f"  Python {summary(py_query)}")
    print(f"  ratio of medians {statistics.median(py_query) / statistics.median(cxx_query):.3f}")


def threads(path, rounds):
    profile = vp.load(path)
    keywords = {"samples": 10}

    def both_in_a_row():
        vp.query(profile, **keywords)
        vp.query(profile, **keywords)

    def both_at_once():
        workers = [threading.Thread(target=vp.query, args=(profile,), kwargs=keywords) for _ in range(2)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()

    in_a_row, at_once = [], []
    for _ in range(rounds):
        in_a_row.append(timed(both_in_a_row)[0])
        at_once.append(timed(both_at_once)[0])
    print(f"two default queries with samples=10 over {path.name}, {load_average()}")
    print(f"  in a row          {summary(in_a_row)}")
    print(f"  in two threads    {summary(at_once)}")
    print(f"  ratio of medians  {statistics.median(at_once) / statistics.median(in_a_row):.3f}")


def columns_memory(path):
    profile = vp.load(path)
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    columns = profile.columns()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    allocated = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    column_bytes = sum(array.nbytes for array in columns.values())
    print(f"columns() of {profile.sample_count} samples: {column_bytes / 1e6:.0f} MB of columns viewed, "
          f"{allocated} bytes allocated (tracemalloc), {load_average()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", type=pathlib.Path)
    parser.add_argument("--rounds", default=7, type=int)
    parser.add_argument("--work", default=tempfile.gettempdir(), type=pathlib.Path)
    parser.add_argument("--skip-large", action="store_true", help="leave out the 10^7-sample file")
    args = parser.parse_args()
    build = args.build.resolve()
    million = args.work / "vek-python-bench-1e6.json"
    synth(build, 1_000_000, million)
    load_and_query(build, million, args.rounds)
    threads(million, args.rounds)
    if not args.skip_large:
        ten_million = args.work / "vek-python-bench-1e7.json"
        synth(build, 10_000_000, ten_million)
        columns_memory(ten_million)


if __name__ == "__main__":
    main()
