"""vp.query against the command line's JSON: every keyword, bad values, random profiles."""
import pytest

import vek_profile as vp
from conftest import EXAMPLE_FILES, random_profile_text, records, tool_error, tool_json

# Each keyword of vp.query beside the command-line options it stands for.
KEYWORD_CASES = [
    ({}, []),
    ({"group_by": "kind"}, ["--group-by", "kind"]),
    ({"group_by": "operation"}, ["--group-by", "operation"]),
    ({"group_by": "phase"}, ["--group-by", "phase"]),
    ({"group_by": "tile"}, ["--group-by", "tile"]),
    ({"group_by": "metadata", "metadata_key": "block"}, ["--group-by", "metadata", "--metadata-key", "block"]),
    ({"kind": "compute"}, ["--kind", "compute"]),
    ({"kernel": "gemm-f16"}, ["--kernel", "gemm-f16"]),
    ({"kernel": ""}, ["--kernel", ""]),
    ({"operation_contains": "mat"}, ["--operation-contains", "mat"]),
    ({"tile": 7}, ["--tile", "7"]),
    ({"tile": [4, 7]}, ["--tile", "4", "--tile", "7"]),
    ({"phase": [0, 2]}, ["--phase", "0", "--phase", "2"]),
    ({"metadata": "block=1"}, ["--metadata", "block=1"]),
    ({"metadata": {"block": "1", "kernelSpec": None}}, ["--metadata", "block=1", "--metadata", "kernelSpec"]),
    ({"metadata": ["block"]}, ["--metadata", "block"]),
    ({"at_offset": 30}, ["--at-offset", "30"]),
    ({"from_": 30}, ["--from", "30"]),
    ({"to": 40}, ["--to", "40"]),
    ({"from_": 20, "to": 60, "shared_clock": True}, ["--from", "20", "--to", "60", "--shared-clock"]),
    ({"shared_clock": True}, ["--shared-clock"]),
    ({"sort_by": "work-cycles"}, ["--sort-by", "work-cycles"]),
    ({"sort_by": "maximum-cycles"}, ["--sort-by", "maximum-cycles"]),
    ({"sort_by": "samples"}, ["--sort-by", "samples"]),
    ({"sort_by": "name"}, ["--sort-by", "name"]),
    ({"limit": 1}, ["--limit", "1"]),
    ({"samples": 5, "group_by": "tile", "shared_clock": True}, ["--samples", "5", "--group-by", "tile", "--shared-clock"]),
]


def as_json(result):
    """A QueryResult in the shape of the command's JSON document."""
    header = {
        name: getattr(result, name)
        for name in (
            "clock_hz",
            "tile_count",
            "sample_count",
            "matched_sample_count",
            "profile_span_cycles",
            "profile_span_ms",
            "at_offset",
        )
    }
    return {**header, "groups": records(result.groups), "samples": records(result.samples)}


@pytest.mark.parametrize("path", EXAMPLE_FILES, ids=lambda path: path.rsplit("/", 1)[-1])
def test_every_keyword_answers_as_the_command_line(path):
    profile = vp.load(path)
    for keywords, options in KEYWORD_CASES:
        expected = tool_json("query", path, *options)
        assert as_json(vp.query(profile, **keywords)) == expected, keywords


def test_result_columns_are_the_json_fields_in_order():
    path = EXAMPLE_FILES[0]
    result = vp.query(vp.load(path), samples=3)
    expected = tool_json("query", path, "--samples", "3")
    assert list(result.groups.columns) == list(expected["groups"][0])
    assert list(result.samples.columns) == list(expected["samples"][0])
    empty = vp.query(vp.load(path), kernel="no such kernel")
    assert list(empty.groups.columns) == list(expected["groups"][0]) and len(empty.groups) == 0


BAD_VALUES = [
    ({"group_by": "kernels"}, ["--group-by", "kernels"]),
    ({"sort_by": "cycles"}, ["--sort-by", "cycles"]),
    ({"kind": "Compute"}, ["--kind", "Compute"]),
    ({"tile": -1}, ["--tile", "-1"]),
    ({"tile": [1, "x"]}, ["--tile", "1", "--tile", "x"]),
    ({"phase": 2**32}, ["--phase", str(2**32)]),
    ({"at_offset": 1.5}, ["--at-offset", "1.5"]),
    ({"from_": 5, "to": 5}, ["--from", "5", "--to", "5"]),
    ({"to": "end"}, ["--to", "end"]),
    ({"limit": "many"}, ["--limit", "many"]),
    ({"samples": -2}, ["--samples", "-2"]),
    ({"group_by": "metadata"}, ["--group-by", "metadata"]),
    ({"metadata_key": "block"}, ["--metadata-key", "block"]),
]


@pytest.mark.parametrize("keywords, options", BAD_VALUES, ids=[str(k) for k, _ in BAD_VALUES])
def test_a_bad_value_raises_the_command_lines_message(keywords, options):
    path = EXAMPLE_FILES[0]
    with pytest.raises(ValueError) as raised:
        vp.query(vp.load(path), **keywords)
    assert str(raised.value) == tool_error("query", path, *options)


def test_random_profiles_answer_as_the_library(tmp_path, rng):
    """Generated texts through vp.loads against the tool over the same bytes."""
    for iteration in range(20):
        text = random_profile_text(rng)
        path = tmp_path / f"random{iteration}.json"
        path.write_text(text)
        profile = vp.loads(text.encode())
        for keywords, options in KEYWORD_CASES + [({"samples": 1000}, ["--samples", "1000"])]:
            expected = tool_json("query", str(path), *options)
            assert as_json(vp.query(profile, **keywords)) == expected, (iteration, keywords, text)
