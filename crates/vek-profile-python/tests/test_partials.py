"""Calibration partials in the package: any merge of the profiles' partials finishes into the
database of vp.calibrate, and bytes that are no partial raise instead of crashing."""
import pytest

import vek_profile as vp
from conftest import random_profile_text


def same_database(left, right):
    assert left.to_dict("records") == right.to_dict("records")
    for name in vp.CalibrationFrame._metadata:
        assert getattr(left, name) == getattr(right, name)


def test_merged_partials_finish_into_the_database(rng, tmp_path):
    for case in range(20):
        profiles = []
        for index in range(rng.randint(1, 5)):
            text = random_profile_text(rng).replace('"clock_hz": 0', '"clock_hz": 1000')
            text = text.replace('"clock_hz": 1000000000', '"clock_hz": 1000')
            path = tmp_path / f"{case}-{index}.json"
            path.write_text(text)
            profiles.append(vp.load(str(path)))
        expected = vp.calibrate(profiles, target="t", build_id="b")
        partials = [vp.calibration_partial(p) for p in profiles]
        assert vp.calibration_partial(profiles[0].name) == partials[0]
        merged = vp.merge_partials(partials)
        assert vp.merge_partials(reversed(partials)) == merged
        assert vp.merge_partials([vp.merge_partials(partials[:1]), vp.merge_partials(partials[1:])]) == merged
        same_database(vp.finish_calibration(merged, target="t", build_id="b"), expected)


def test_failures(tmp_path):
    one = tmp_path / "one.json"
    one.write_text('{"clock_hz": 1, "tiles": []}')
    two = tmp_path / "two.json"
    two.write_text('{"clock_hz": 2, "tiles": []}')
    partial = vp.calibration_partial(str(one))
    cases = [
        (lambda: vp.merge_partials([b"not a partial"]), vp.ProfileError, "partial 0: "),
        (lambda: vp.merge_partials([partial, partial[:-1]]), vp.ProfileError, "partial 1: "),
        (lambda: vp.finish_calibration(partial + b"x"), vp.ProfileError, "expected the end"),
        (lambda: vp.finish_calibration(vp.merge_partials([])), vp.CalibrationError,
         "at least one profile"),
        (lambda: vp.merge_partials([partial, vp.calibration_partial(str(two))]),
         vp.CalibrationError, "clock frequencies differ"),
        (lambda: vp.calibration_partial(str(tmp_path / "missing.json")), vp.ProfileError,
         "missing.json: "),
    ]
    for run, error, text in cases:
        with pytest.raises(error, match=text.replace(".", r"\.")):
            run()
