"""Loading, errors, pickling and the views of a Profile."""
import gc
import io
import pathlib
import pickle
import subprocess
import sys
import tracemalloc

import numpy as np
import pytest

import vek_profile as vp
from conftest import EXAMPLE_FILES, EXAMPLES, random_profile_text, run_tool, tool_error, tool_json

TOUR = str(EXAMPLES / "format_tour.json")


def test_every_way_to_load_gives_the_same_profile():
    by_path = vp.load(TOUR)
    assert vp.load(pathlib.Path(TOUR)) == by_path
    with open(TOUR, "rb") as file:
        assert vp.load(file) == by_path
    assert vp.load(io.BytesIO(pathlib.Path(TOUR).read_bytes())) == by_path
    assert vp.loads(pathlib.Path(TOUR).read_bytes()) == by_path
    assert vp.loads(pathlib.Path(TOUR).read_text()) == by_path
    info = tool_json("info", TOUR)
    assert (by_path.clock_hz, by_path.tile_count, by_path.sample_count, len(by_path)) == (
        info["clock_hz"],
        info["tile_count"],
        info["sample_count"],
        info["sample_count"],
    )


def test_standard_input_loads_with_a_dash():
    script = "import vek_profile as vp; p = vp.load('-'); print(p.name, p.sample_count)"
    done = subprocess.run(
        [sys.executable, "-c", script],
        stdin=open(TOUR, "rb"),
        capture_output=True,
        check=True,
    )
    assert done.stdout.decode().split() == ["standard", "input", str(vp.load(TOUR).sample_count)]


def test_load_refuses_what_is_not_a_path_or_a_binary_file():
    with pytest.raises(TypeError):
        vp.load(b"{}")
    with pytest.raises(TypeError):
        vp.load(io.StringIO("{}"))


# Refused inputs: (text, expected location, line given).
REFUSED = [
    (b'{"clock_hz": 1, "tiles": [', "/", True),
    (b'{"clock_hz": -4, "tiles": []}', "/clock_hz", False),
    (b'{"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [{"step": 3, "start_cycle": 0, "end_cycle": 1}]}]}', "/tiles/0/samples/0/step", False),
    (b'{"clock_hz": 1, "tiles": [], "colour": 1}', "/colour", False),
    (b"", "/", False),
]


@pytest.mark.parametrize("text, location, has_line", REFUSED, ids=[r[1] for r in REFUSED])
def test_a_refused_file_raises_profile_error_with_the_command_lines_line(tmp_path, text, location, has_line):
    path = tmp_path / "broken.json"
    path.write_bytes(text)
    with pytest.raises(vp.ProfileError) as raised:
        vp.load(str(path))
    error = raised.value
    assert isinstance(error, ValueError)
    assert str(error) == tool_error("info", str(path))
    assert (error.file, error.location) == (str(path), location)
    assert (error.line is not None, error.column is not None) == (has_line, has_line)
    if has_line:
        assert str(error).endswith(f"(line {error.line}, column {error.column})")
    with pytest.raises(vp.ProfileError) as from_bytes:
        vp.loads(text, name="given name")
    assert from_bytes.value.file == "given name" and from_bytes.value.location == location


def test_a_missing_file_raises_profile_error_without_a_location(tmp_path):
    path = str(tmp_path / "absent.json")
    with pytest.raises(vp.ProfileError) as raised:
        vp.load(path)
    assert str(raised.value) == tool_error("info", path)
    assert (raised.value.file, raised.value.location, raised.value.line) == (path, None, None)


def test_profile_error_survives_pickling():
    with pytest.raises(vp.ProfileError) as raised:
        vp.loads(b"{", name="x")
    again = pickle.loads(pickle.dumps(raised.value))
    assert (str(again), again.file, again.location, again.line, again.column) == (
        str(raised.value),
        "x",
        raised.value.location,
        raised.value.line,
        raised.value.column,
    )


def test_pickling_round_trips_in_the_compact_form(rng):
    profiles = [vp.load(path) for path in EXAMPLE_FILES]
    profiles += [vp.loads(random_profile_text(rng)) for _ in range(20)]
    for profile in profiles:
        blob = pickle.dumps(profile)
        assert b'"clock_hz"' not in blob and b"vekstore" in blob
        back = pickle.loads(blob)
        assert back == profile and back.name == profile.name
        assert vp.query(back, samples=10).samples.equals(vp.query(profile, samples=10).samples)


def _rebuild(profile, mutate):
    function, (blob, name) = profile.__reduce__()
    return function(mutate(blob), name)


def test_a_damaged_pickle_raises_profile_error():
    profile = vp.load(TOUR)
    _, (blob, _) = profile.__reduce__()
    kind_byte = 8 + 4 + 8 + 8 + 12  # the first step's kind
    damages = {
        "truncated": lambda b: b[:-1],
        "cut in the header": lambda b: b[:10],
        "a byte past the end": lambda b: b + b"\0",
        "step kind out of range": lambda b: b[:kind_byte] + b"\x09" + b[kind_byte + 1 :],
        "step index past the table": lambda b: b[:-4] + b"\xff\xff\xff\xff",
        "not a stored profile": lambda b: b"{}" + b,
    }
    for what, mutate in damages.items():
        with pytest.raises(vp.ProfileError) as raised:
            _rebuild(profile, mutate)
        assert raised.value.file == TOUR, what
        assert raised.value.location.startswith("/"), what
    for cut in range(len(blob)):
        with pytest.raises(vp.ProfileError):
            _rebuild(profile, lambda b: b[:cut])


def test_columns_view_the_profiles_memory():
    profile = vp.load(TOUR)
    first, second = profile.columns(), profile.columns()
    assert set(first) == {"start_cycle", "end_cycle", "step", "physical_tile", "first_sample", "sample_count"}
    kept = {name: array.copy() for name, array in first.items()}
    for name, array in first.items():
        assert np.shares_memory(array, second[name]), name
        assert not array.flags.owndata and not array.flags.writeable, name
        with pytest.raises(ValueError):
            array[:1] = 0
    del profile, second
    gc.collect()
    for name, array in first.items():
        assert np.array_equal(array, kept[name]), name
    c = first
    assert c["first_sample"].tolist() == [0, 3, 7, 7] and c["sample_count"].tolist() == [3, 4, 0, 1]
    assert c["physical_tile"].tolist() == [4, 7, 9, 11]


def test_columns_of_an_empty_profile_are_empty():
    columns = vp.loads(b'{"clock_hz": 5, "tiles": []}').columns()
    assert all(len(array) == 0 for array in columns.values())


def test_samples_place_every_sample_as_the_query_does():
    for path in EXAMPLE_FILES:
        profile = vp.load(path)
        for shared_clock in (False, True):
            options = ["--samples", "100000"] + (["--shared-clock"] if shared_clock else [])
            listed = tool_json("query", path, *options)["samples"]
            frame = profile.samples(shared_clock=shared_clock)
            assert len(frame) == profile.sample_count
            matched = frame[frame.duration > 0].sort_values(
                ["duration", "physical_tile", "offset"], ascending=[False, True, True], kind="stable"
            )
            fields = ["physical_tile", "offset", "duration", "phase", "epoch", "kind", "operation", "kernel"]
            got = [{f: row[f] for f in fields} for row in matched.to_dict("records")]
            assert got == [{f: s[f] for f in fields} for s in listed], (path, shared_clock)


def test_steps_hold_the_distinct_steps():
    profile = vp.load(TOUR)
    steps = profile.steps
    assert steps.index.name == "step" and len(steps) == int(profile.columns()["step"].max()) + 1
    first = steps.loc[0]
    assert (first.kind, first.operation, first.exchange_event_cycles) == ("exchange", "load weights", 10)
    assert first.exchange_activities[0]["kind"] in ("send", "receive", "partner_busy")
    repeated = vp.loads(
        b'{"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [{"step": {"kernel": "k", '
        b'"metadata": [{"name": "a", "value": "1"}, {"name": "a", "value": "2"}, '
        b'{"name": "b", "value": "3"}]}, "start_cycle": 0, "end_cycle": 1}]}]}'
    ).steps
    assert repeated.loc[0, "metadata"] == {"a": "1", "b": "3"}


def test_columns_allocate_no_array_memory(rng):
    profile = vp.loads(random_profile_text(rng, max_tiles=8, max_samples=4000))
    column_bytes = sum(array.nbytes for array in profile.columns().values())
    assert column_bytes > 100_000
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        columns = profile.columns()
        after = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    allocated = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    # The dict and the array headers only: far below one column's bytes.
    assert allocated < 16_000, allocated
    assert len(columns["start_cycle"]) == profile.sample_count
