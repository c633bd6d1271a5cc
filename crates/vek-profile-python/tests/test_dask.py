"""vek_profile.dask on a LocalCluster of two worker processes: the results equal the in-process
ones exactly, bad files fail with their name or are skipped, and a worker killed mid-run changes
nothing."""
import json
import os
import signal
import sys

import cloudpickle
import pandas as pd
import pytest
from distributed import Client
from distributed.diagnostics.plugin import WorkerPlugin

import vek_profile as vp
import vek_profile.dask as vpd
from conftest import random_profile_text

# The worker plugin below travels to the workers by value: they cannot import this file.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

CLOCK = 1_000_000_000
WAIT = 90  # seconds; no call may hang the test run


def start_cluster():
    cluster = vpd.local_cluster(2)
    return cluster, Client(cluster)


def allocator_environ():
    return {name: os.environ.get(name) for name in vpd.WORKER_MALLOC_ENVIRON}


@pytest.fixture(scope="module")
def client():
    cluster, client = start_cluster()
    yield client
    client.close()
    cluster.close()


def write_profiles(directory, rng, count, clock_hz=CLOCK):
    paths = []
    for index in range(count):
        document = json.loads(random_profile_text(rng, max_tiles=6, max_samples=60))
        document["clock_hz"] = clock_hz
        path = directory / f"run-{index:03d}.json"
        path.write_text(json.dumps(document))
        paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def profiles(tmp_path_factory):
    import random

    rng = random.Random(20261217)
    return write_profiles(tmp_path_factory.mktemp("fleet"), rng, 40)


def in_process(paths, target="t", build_id="b"):
    return vp.calibrate([vp.load(path) for path in paths], target=target, build_id=build_id)


def assert_same_database(fleet, expected):
    assert fleet.to_dict("records") == expected.to_dict("records")
    assert list(fleet.columns) == list(expected.columns)
    for name in vp.CalibrationFrame._metadata:
        assert getattr(fleet, name) == getattr(expected, name), name


@pytest.mark.parametrize("batch_bytes", [1, 20_000, vpd.BATCH_BYTES])
def test_calibrate_equals_the_in_process_database(client, profiles, batch_bytes):
    expected = in_process(profiles)
    assert len(expected) > 0
    fleet = vpd.calibrate(
        profiles, client=client, target="t", build_id="b", batch_bytes=batch_bytes, timeout=WAIT
    )
    assert_same_database(fleet, expected)
    assert fleet.skipped == []


def test_more_workers_than_a_merge_takes_merge_in_a_tree(profiles, monkeypatch):
    # Three workers' partials, two to a merge: the workers' partials go through a tree before
    # the client's merge, and every worker's own merges run many times over.
    monkeypatch.setattr(vpd, "MERGE_FAN_IN", 2)
    cluster = vpd.local_cluster(3)
    try:
        with Client(cluster) as client:
            client.wait_for_workers(3, timeout=WAIT)
            fleet = vpd.calibrate(
                profiles, client=client, target="t", build_id="b", batch_bytes=1, timeout=WAIT
            )
    finally:
        cluster.close()
    assert_same_database(fleet, in_process(profiles))


def test_query_equals_the_per_file_queries(client, profiles):
    paths = profiles[:12]
    fleet = vpd.query(paths, client=client, group_by="phase", kind="compute", timeout=WAIT)
    expected = []
    for path in paths:
        groups = vp.query(vp.load(path), group_by="phase", kind="compute").groups
        expected.extend({"profile": path, **row} for row in groups.to_dict("records"))
    assert fleet.to_dict("records") == expected
    assert list(fleet.columns)[0] == "profile"
    assert fleet.skipped == []


def test_compare_pairs_runs_by_position(client, profiles):
    before, after = profiles[:5], profiles[5:10]
    fleet = vpd.compare(before, after, client=client, group_by="kernel", timeout=WAIT)
    expected = []
    for b, a in zip(before, after):
        rows = pd.DataFrame(vp.compare(vp.load(b), vp.load(a), group_by="kernel"))
        expected.extend(
            {"before_profile": b, "after_profile": a, **row} for row in rows.to_dict("records")
        )
    assert fleet.to_dict("records") == expected
    with pytest.raises(ValueError, match="pairs files by position"):
        vpd.compare(before, after[:4], client=client)


def test_bad_files_fail_with_their_name_or_are_skipped(client, profiles, tmp_path):
    broken = tmp_path / "broken.json"
    broken.write_text('{"clock_hz": 1, "tiles": [')
    missing = str(tmp_path / "missing.json")
    paths = profiles[:6] + [str(broken)] + profiles[6:10] + [missing]
    good = profiles[:10]

    for run in (
        lambda errors: vpd.calibrate(paths, client=client, errors=errors, batch_bytes=1,
                                     timeout=WAIT),
        lambda errors: vpd.query(paths, client=client, errors=errors, timeout=WAIT),
    ):
        with pytest.raises(vp.ProfileError) as raised:
            run("raise")
        assert raised.value.file == str(broken)
        assert str(raised.value).startswith(str(broken) + ": ")

        skipping = run("skip")
        assert [path for path, _ in skipping.skipped] == [str(broken), missing]
        assert all(message.startswith(path + ": ") for path, message in skipping.skipped)

    calibration = vpd.calibrate(paths, client=client, errors="skip", target="t", build_id="b",
                                timeout=WAIT)
    assert_same_database(calibration, in_process(good))
    with pytest.raises(ValueError, match="errors must be"):
        vpd.calibrate(paths, client=client, errors="ignore")


def test_clock_mismatch_and_no_profiles_fail_as_in_process(client, profiles, tmp_path):
    import random

    other = write_profiles(tmp_path, random.Random(5), 1, clock_hz=CLOCK + 1)
    paths = profiles[:7] + other + profiles[7:9]
    with pytest.raises(vp.CalibrationError) as expected:
        in_process(paths)
    with pytest.raises(vp.CalibrationError) as fleet:
        vpd.calibrate(paths, client=client, target="t", build_id="b", batch_bytes=1, timeout=WAIT)
    assert str(fleet.value) == str(expected.value)
    assert other[0] in str(fleet.value)

    with pytest.raises(vp.CalibrationError, match="at least one profile"):
        vpd.calibrate([], client=client)
    with pytest.raises(vp.CalibrationError, match="at least one profile"):
        vpd.calibrate([str(tmp_path / "none.json")], client=client, errors="skip", timeout=WAIT)


class KillOnce(WorkerPlugin):
    """Kills the worker process that starts the first calibration task, once: the marker file
    records that it happened."""

    def __init__(self, marker):
        self.marker = marker

    def transition(self, key, start, finish, **kwargs):
        if (
            finish == "executing"
            and str(key).startswith("vek-calibrate-batch")
            and not os.path.exists(self.marker)
        ):
            with open(self.marker, "w"):
                pass
            os.kill(os.getpid(), signal.SIGKILL)


def test_a_killed_worker_changes_nothing(profiles, tmp_path):
    marker = tmp_path / "killed"
    cluster, client = start_cluster()
    try:
        client.register_worker_plugin(KillOnce(str(marker)), name="kill-once")
        fleet = vpd.calibrate(
            profiles, client=client, target="t", build_id="b", batch_bytes=20_000, timeout=WAIT
        )
        client.wait_for_workers(2, timeout=WAIT)
        restarted = client.run(allocator_environ)
    finally:
        client.close()
        cluster.close()
    assert marker.exists()
    assert_same_database(fleet, in_process(profiles))
    # The worker that the nanny started anew has the allocator settings too.
    assert list(restarted.values()) == [vpd.WORKER_MALLOC_ENVIRON] * 2


def test_local_cluster_workers_have_its_allocator_settings_and_no_dashboard(monkeypatch):
    # As a nanny of Dask's own settings leaves this process's environment.
    monkeypatch.setenv("MALLOC_TRIM_THRESHOLD_", "65536")
    monkeypatch.delenv("MALLOC_MMAP_THRESHOLD_", raising=False)
    cluster, client = start_cluster()
    try:
        environ = client.run(allocator_environ)
        # No dashboard (the scheduler's bokeh pages, where bokeh is installed).
        assert cluster.scheduler_spec["options"]["dashboard"] is False
    finally:
        client.close()
        cluster.close()
    assert list(environ.values()) == [vpd.WORKER_MALLOC_ENVIRON] * 2


def test_without_a_client_a_local_cluster_runs_the_call(profiles, capsys):
    fleet = vpd.calibrate(profiles[:4], target="t", build_id="b", progress=True, timeout=WAIT)
    assert_same_database(fleet, in_process(profiles[:4]))
    assert "100%" in capsys.readouterr().out  # Dask's progress bar ran to its end
