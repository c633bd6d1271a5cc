"""Calibration and queries over many profile files on a Dask cluster (``distributed``).

Each task reads its files on a worker; what travels between processes is small: paths to the
workers, and back the calibration partials in their compact binary form (each worker merges
the partials it holds; the client merges the workers' partials) or the query's group rows. A
profile is never sent whole.

    >>> import vek_profile.dask as vpd
    >>> db = vpd.calibrate(paths, target="t", build_id="b")         # a LocalCluster of its own
    >>> groups = vpd.query(paths, client=client, group_by="phase")  # a cluster already running

``client=None`` starts a cluster of :func:`local_cluster` (one single-threaded worker process
per core) for the call and closes it afterwards; a given ``distributed.Client`` is used as it
is. The files
must be readable at the same paths on every worker (a shared file system on several machines).

``errors="raise"`` (the default) fails the call with :class:`vek_profile.ProfileError` naming
the first bad file in the order given; ``errors="skip"`` leaves bad files out and lists them,
as ``(path, error line)`` pairs in the order given, in the result's ``skipped`` attribute. A
worker that dies makes Dask run its tasks again elsewhere; the tasks have no side effects, so
the result is the same.
"""

import contextlib
import itertools
import os
import time
import uuid

import pandas as pd

from . import CalibrationError, ProfileError, _core, _frames
from . import compare as _compare
from . import load as _load
from . import query as _query

__all__ = ["FleetCalibration", "FleetFrame", "calibrate", "compare", "local_cluster", "query"]

# Files are batched up to this many bytes a task, so that small files do not each pay a task's
# overhead; a larger file is a task of its own.
BATCH_BYTES = 64 * 2**20
# Partials merged by one merge task.
MERGE_FAN_IN = 8


class FleetCalibration(_frames.CalibrationFrame):
    """The database of :func:`calibrate`: a :class:`vek_profile.CalibrationFrame` with the
    attribute ``skipped``, the ``(path, error line)`` pairs of the files left out."""

    _metadata = _frames.CalibrationFrame._metadata + ["skipped"]

    @property
    def _constructor(self):
        return FleetCalibration


class FleetFrame(pd.DataFrame):
    """The rows of :func:`query` or :func:`compare` over many files, with the attribute
    ``skipped``, the ``(path, error line)`` pairs of the files left out."""

    _metadata = ["skipped"]

    @property
    def _constructor(self):
        return FleetFrame


def _check_errors(errors):
    if errors not in ("raise", "skip"):
        raise ValueError(f'errors must be "raise" or "skip", got {errors!r}')


# The allocator settings of the worker processes that local_cluster starts: glibc's own
# defaults move the mmap threshold up to 32 MiB (and the trim threshold to twice that) as large
# blocks are freed; these are those values, set from the start. Dask's nanny otherwise starts
# its workers with MALLOC_TRIM_THRESHOLD_=65536, which fixes the mmap threshold at 128 KiB: every
# buffer of a profile read is then a fresh mapping whose pages fault in anew, and a file's load
# and partial take about three times the CPU they take in a process of its own.
WORKER_MALLOC_ENVIRON = {
    "MALLOC_MMAP_THRESHOLD_": str(32 * 2**20),
    "MALLOC_TRIM_THRESHOLD_": str(64 * 2**20),
}


def local_cluster(n_workers=None, **options):
    """A ``distributed.LocalCluster`` for these calls: ``n_workers`` single-threaded worker
    processes (one per core by default), no dashboard, and the workers' allocator settings of
    ``WORKER_MALLOC_ENVIRON``. ``options`` go to ``LocalCluster`` and override these (for
    example ``dashboard_address=":0"`` to have the dashboard).

    The nanny sets its spawn environment in this process's ``os.environ`` (Dask's own
    behaviour), where it would win over the configuration when the next cluster starts; the
    allocator variables are therefore set there too, to the same values."""
    import dask
    from distributed import LocalCluster

    settings = {
        "n_workers": n_workers or os.cpu_count() or 1,
        "threads_per_worker": 1,
        "processes": True,
        "dashboard_address": None,
    }
    settings.update(options)
    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environ.update(WORKER_MALLOC_ENVIRON)
    os.environ.update(WORKER_MALLOC_ENVIRON)
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
        return LocalCluster(**settings)


@contextlib.contextmanager
def _client_for(client):
    if client is not None:
        yield client
        return
    from distributed import Client

    cluster = local_cluster()
    try:
        with Client(cluster) as local:
            yield local
    finally:
        cluster.close()


def _wait(client, futures, progress, timeout):
    if progress:
        from distributed import progress as show_progress

        show_progress(futures)
    return client.gather(futures) if timeout is None else [f.result(timeout) for f in futures]


def _batches(paths, batch_bytes):
    """Consecutive runs of (index, path) of at most batch_bytes together (a larger file alone)."""
    batches, batch, size = [], [], 0
    for index, path in enumerate(paths):
        try:
            file_size = os.path.getsize(path)
        except OSError:
            file_size = 0  # the worker reports what is wrong with it
        if batch and size + file_size > batch_bytes:
            batches.append(batch)
            batch, size = [], 0
        batch.append((index, path))
        size += file_size
    if batch:
        batches.append(batch)
    return batches


def _calibrate_batch(batch):
    """A leaf of the reduction: the merged partial of a batch of files (None when their clocks
    differ), each file's clock and each bad file's error, by position in the call's list."""
    partials, clocks, errors = [], [], []
    for index, path in batch:
        try:
            partial, clock_hz = _core.path_partial(path)
        except ProfileError as error:
            errors.append((index, path, str(error)))
            continue
        partials.append(partial)
        clocks.append((index, path, clock_hz))
    merged = _core.merge_partials(partials, names=[path for _, path, _ in clocks])
    return {"partial": merged, "clocks": clocks, "errors": errors}


def _merge_results(results):
    """An inner node of the reduction: the merge of its children's partials."""
    clocks = [clock for result in results for clock in result["clocks"]]
    errors = [error for result in results for error in result["errors"]]
    partials = [result["partial"] for result in results]
    merged = None
    if all(partial is not None for partial in partials):
        merged = _core.merge_partials(partials, names=[f"partial {i}" for i in range(len(partials))])
    return {"partial": merged, "clocks": clocks, "errors": errors}


def _reduce(active, leaves, run, timeout):
    """The merge of the leaves' results, as a result. Each worker merges the partials it holds,
    ``MERGE_FAN_IN`` at a time as they are done, into one; the workers' partials come to the
    client (through a tree of merges on the workers when there are more than ``MERGE_FAN_IN``),
    which merges them. A partial thus leaves its worker once, or once a tree level."""
    from distributed import wait

    deadline = None if timeout is None else time.monotonic() + timeout
    merges = itertools.count()

    def merge(futures, worker=None):
        # On the worker that holds them, or on another one if it is gone.
        where = {} if worker is None else {"workers": [worker], "allow_other_workers": True}
        key = f"vek-calibrate-merge-{run}-{next(merges)}"
        return active.submit(_merge_results, futures, key=key, **where)

    pending, held = set(leaves), {}
    while pending:
        remaining = None if deadline is None else max(deadline - time.monotonic(), 0)
        done, pending = wait(list(pending), timeout=remaining, return_when="FIRST_COMPLETED")
        holders = active.who_has(list(done))
        for future in done:
            # A result whose worker is gone has no holder: Dask computes it again where it runs.
            worker = (holders.get(future.key) or [None])[0]
            group = held.setdefault(worker, [])
            group.append(future)
            if len(group) == MERGE_FAN_IN:
                pending.add(merge(group, worker))
                held[worker] = []
    level = [
        group[0] if len(group) == 1 else merge(group, worker)
        for worker, group in held.items()
        if group
    ]
    while len(level) > MERGE_FAN_IN:
        level = [merge(level[i : i + MERGE_FAN_IN]) for i in range(0, len(level), MERGE_FAN_IN)]
    remaining = None if deadline is None else max(deadline - time.monotonic(), 0)
    results = _wait(active, level, False, remaining)
    return results[0] if len(results) == 1 else _merge_results(results)


def _first_error(errors):
    index, path, message = min(errors)
    return ProfileError(message, file=path)


def calibrate(
    paths,
    client=None,
    target="",
    build_id="",
    errors="raise",
    progress=False,
    batch_bytes=BATCH_BYTES,
    timeout=None,
):
    """The calibration database of the profile files ``paths``, made on a Dask cluster: equal
    to :func:`vek_profile.calibrate` over all of them loaded in one process.

    Each task loads a batch of files (up to ``batch_bytes`` together) on a worker and returns
    their merged partial; each worker merges the partials it holds, ``MERGE_FAN_IN`` at a time,
    and the client merges the workers' partials. Raises
    :class:`vek_profile.CalibrationError` for no profiles, or naming the first file whose clock
    differs from the first file's; a bad file raises :class:`vek_profile.ProfileError` or, with
    ``errors="skip"``, is left out and listed in ``skipped``. ``progress=True`` shows Dask's
    progress bar; ``timeout`` (seconds) bounds the wait for the result.
    """
    _check_errors(errors)
    paths = [os.fspath(path) for path in paths]
    if not paths:
        raise CalibrationError("calibration failed: at least one profile is required")
    run = uuid.uuid4().hex
    with _client_for(client) as active:
        leaves = [
            active.submit(_calibrate_batch, batch, key=f"vek-calibrate-batch-{run}-{i}")
            for i, batch in enumerate(_batches(paths, batch_bytes))
        ]
        if progress:
            _wait(active, leaves, progress, timeout)
        result = _reduce(active, leaves, run, timeout)
    if result["errors"] and errors == "raise":
        raise _first_error(result["errors"])
    clocks = sorted(result["clocks"])
    if not clocks:
        raise CalibrationError("calibration failed: at least one profile is required")
    if result["partial"] is None:
        _, first_path, first_clock = clocks[0]
        for _, path, clock_hz in clocks:
            if clock_hz != first_clock:
                raise CalibrationError(
                    "calibration failed: profile clock frequencies differ: "
                    f"{first_path} has {first_clock} Hz, {path} has {clock_hz} Hz"
                )
    frame = _core.finish_partial(result["partial"], target=str(target), build_id=str(build_id))
    from . import _calibration_frame

    calibration = _calibration_frame(frame, FleetCalibration)
    calibration.skipped = [(path, message) for _, path, message in sorted(result["errors"])]
    return calibration


class _Failed:
    """A task's answer for a file that the reader refused: the file and its error line."""

    def __init__(self, path, message):
        self.path = path
        self.message = message


def _query_file(path, options):
    try:
        return _query(_load(path), **options).groups
    except ProfileError as error:
        return _Failed(path, str(error))


def _compare_files(before, after, options):
    try:
        before_profile = _load(before)
        return pd.DataFrame(_compare(before_profile, _load(after), **options))
    except ProfileError as error:
        return _Failed(error.file, str(error))


def _rows(names, results, columns, errors):
    """The results' rows, each led by its names in `columns`; bad files raise or are skipped."""
    skipped, frames = [], []
    for name, result in zip(names, results):
        if isinstance(result, _Failed):
            if errors == "raise":
                raise ProfileError(result.message, file=result.path)
            skipped.append((name[0] if len(name) == 1 else name, result.message))
            continue
        rows = pd.DataFrame(result)
        for position, (column, value) in enumerate(zip(columns, name)):
            rows.insert(position, column, [value] * len(rows))
        frames.append(rows)
    frame = FleetFrame(
        pd.concat(frames, ignore_index=True) if frames else pd.DataFrame(columns=columns)
    )
    frame.skipped = skipped
    return frame


def query(paths, client=None, errors="raise", progress=False, timeout=None, **options):
    """One :func:`vek_profile.query` per profile file, run on the workers: their groups as one
    :class:`FleetFrame` with a first column ``profile`` (the path), in the order of ``paths``,
    each file's rows in its report's order. ``options`` are :func:`vek_profile.query`'s keywords.
    """
    _check_errors(errors)
    paths = [os.fspath(path) for path in paths]
    run = uuid.uuid4().hex
    with _client_for(client) as active:
        futures = [
            active.submit(_query_file, path, options, key=f"vek-query-{run}-{i}")
            for i, path in enumerate(paths)
        ]
        results = _wait(active, futures, progress, timeout)
    return _rows([(path,) for path in paths], results, ["profile"], errors)


def compare(before_paths, after_paths, client=None, errors="raise", progress=False, timeout=None, **options):
    """One :func:`vek_profile.compare` per pair of files, paired by position, run on the
    workers: the rows as one :class:`FleetFrame` with first columns ``before_profile`` and
    ``after_profile`` (the paths), in the order given. A pair with a bad file fails the call
    naming the file (``errors="raise"``) or is skipped, listed as ``((before, after), error)``.
    """
    _check_errors(errors)
    before_paths = [os.fspath(path) for path in before_paths]
    after_paths = [os.fspath(path) for path in after_paths]
    if len(before_paths) != len(after_paths):
        raise ValueError(
            f"compare pairs files by position: {len(before_paths)} before, {len(after_paths)} after"
        )
    pairs = list(zip(before_paths, after_paths))
    run = uuid.uuid4().hex
    with _client_for(client) as active:
        futures = [
            active.submit(_compare_files, before, after, options, key=f"vek-compare-{run}-{i}")
            for i, (before, after) in enumerate(pairs)
        ]
        results = _wait(active, futures, progress, timeout)
    return _rows(pairs, results, ["before_profile", "after_profile"], errors)
