"""vp.compare against `vek-profile diff --format json`."""
import pandas as pd
import pytest

import vek_profile as vp
from conftest import EXAMPLE_FILES, random_profile_text, tool_error, tool_json
from test_query import KEYWORD_CASES

FIELDS = ["sample_count", "tile_count", "phase_count", "phase_cycles", "phase_ms", "work_cycles",
          "average_active_tiles", "mean_cycles", "p50_cycles", "p95_cycles", "maximum_cycles",
          "first_offset", "last_offset"]
CHANGES = ["sample_count", "tile_count", "phase_count", "phase_cycles", "work_cycles", "p50_cycles",
           "p95_cycles", "maximum_cycles", "first_offset", "last_offset"]
# diff takes the query's options but not --samples; the gate and the output options are the
# command's own.
CASES = [(k, o) for k, o in KEYWORD_CASES if "samples" not in k] + [
    ({"limit": 1, "sort_by": "work-cycles"}, ["--limit", "1", "--sort-by", "work-cycles"])
]


def as_json(frame):
    groups = []
    for row in frame.to_dict("records"):
        entry = {"name": row["name"], "dimensions": row["dimensions"], "status": row["status"]}
        for side in ("before", "after"):
            present = row[f"{side}_sample_count"] is not pd.NA
            entry[side] = (
                {"name": row["name"], "dimensions": row["dimensions"],
                 **{field: row[f"{side}_{field}"] for field in FIELDS}}
                if present
                else None
            )
        changed = row["change_sample_count"] is not pd.NA
        entry["change"] = {field: row[f"change_{field}"] for field in CHANGES} if changed else None
        groups.append(entry)
    return {"before": frame.before, "after": frame.after,
            "span_change_cycles": frame.span_change_cycles, "groups": groups}


def test_compare_answers_as_diff(tmp_path, rng):
    pairs = [(EXAMPLE_FILES[i], EXAMPLE_FILES[(i + 1) % len(EXAMPLE_FILES)]) for i in range(len(EXAMPLE_FILES))]
    for iteration in range(6):
        paths = []
        for side in ("before", "after"):
            path = tmp_path / f"{side}{iteration}.json"
            path.write_text(random_profile_text(rng))
            paths.append(str(path))
        pairs.append(tuple(paths))
    for before, after in pairs:
        profiles = vp.load(before), vp.load(after)
        for keywords, options in CASES:
            frame = vp.compare(*profiles, **keywords)
            assert isinstance(frame, vp.ComparisonFrame)
            assert as_json(frame) == tool_json("diff", before, after, *options), (before, after, keywords)


def test_the_columns_say_which_side_has_the_group():
    # The same profile twice: every row is on both sides and changes by nothing.
    profile = vp.load(EXAMPLE_FILES[0])
    same = vp.compare(profile, profile)
    assert set(same.status) == {"both"} and (same.filter(like="change_") == 0).all().all()
    # A filter that keeps one kernel on one side only.
    empty = vp.loads(b'{"clock_hz": 1, "tiles": []}')
    gone = vp.compare(profile, empty)
    assert set(gone.status) == {"before-only"}
    assert gone["after_phase_cycles"].isna().all() and gone["change_phase_cycles"].isna().all()
    assert list(gone.columns[:3]) == ["name", "dimensions", "status"]
    assert str(gone["change_phase_cycles"].dtype) == "Int64"


def test_compare_refuses_a_bad_value_with_diffs_message():
    path = EXAMPLE_FILES[0]
    with pytest.raises(ValueError) as raised:
        vp.compare(vp.load(path), vp.load(path), sort_by="slowest")
    assert str(raised.value) == tool_error("diff", path, path, "--sort-by", "slowest")
