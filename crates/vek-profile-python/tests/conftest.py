"""Shared helpers of the package's tests: the vek-profile tool built beside the package (the
C++ library driven by its command line), the example profiles, and random profile texts."""
import json
import os
import pathlib
import random
import re
import subprocess

import pytest

TOOL = os.environ.get("VEK_PROFILE_TOOL", "")
EXAMPLES = pathlib.Path(
    os.environ.get("VEK_EXAMPLES_DIR", pathlib.Path(__file__).resolve().parents[3] / "examples")
)
EXAMPLE_FILES = sorted(str(path) for path in EXAMPLES.glob("*.json"))


def run_tool(*args, stdin=None):
    """Runs vek-profile; returns (status, stdout, stderr)."""
    if not TOOL:
        pytest.fail("VEK_PROFILE_TOOL must name the vek-profile tool (ctest sets it)")
    done = subprocess.run([TOOL, *args], input=stdin, capture_output=True, check=False)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def tool_json(*args):
    """The --format json document of a vek-profile command that must succeed."""
    status, out, err = run_tool(*args, "--format", "json")
    assert status == 0, err
    return json.loads(out)


def tool_error(*args):
    """The error of a vek-profile command that must fail, without the program name and the
    pointer to --help."""
    status, out, err = run_tool(*args)
    assert status != 0 and out == ""
    line = err.rstrip("\n")
    assert line.startswith("vek-profile: ")
    return re.sub(r" \(see vek-profile( [a-z]+)? --help\)$", "", line[len("vek-profile: ") :])


def records(frame):
    """A DataFrame's rows as plain dicts of plain values, as JSON would give them."""
    return frame.to_dict("records")


TEXTS = ["", "add", "gemm-f16", "matmul/tile", 'a"b', "caf\u00e9", "x=y"]


def random_profile_text(rng, max_tiles=5, max_samples=30):
    """A random profile file: counter wrap, empty tiles, repeated tile numbers, zero-length and
    reversed samples, table and inline steps, metadata that groups and filters."""
    steps = []
    for _ in range(rng.randint(0, 4)):
        steps.append(random_step(rng))
    base = rng.choice([0, 4294967000, rng.randrange(2**32)])
    tiles = []
    for _ in range(rng.randint(0, max_tiles)):
        start = (base + rng.randrange(200)) % 2**32
        samples = []
        for _ in range(rng.randint(0, max_samples)):
            length = rng.choice([0, 1, rng.randrange(100), rng.randrange(2**32)])
            end = (start + length) % 2**32
            step = rng.randrange(len(steps)) if steps and rng.random() < 0.5 else random_step(rng)
            samples.append({"step": step, "start_cycle": start, "end_cycle": end})
            start = (end + rng.randrange(5)) % 2**32 if rng.random() < 0.9 else start
        tiles.append({"physical_tile": rng.randrange(8), "samples": samples})
    document = {"clock_hz": rng.choice([0, 1000, 1_000_000_000]), "tiles": tiles}
    if steps:
        document["steps"] = steps
    return json.dumps(document)


def random_step(rng):
    step = {
        "phase": rng.randrange(3),
        "epoch": rng.randrange(2),
        "operation": rng.choice(TEXTS),
        "kind": rng.choice(["exchange", "compute", "synchronization", "idle"]),
        "kernel": rng.choice(TEXTS),
        "metadata": [
            {"name": rng.choice(["block", "reason", "invocations"]), "value": rng.choice(["0", "1", "3"])}
            for _ in range(rng.randint(0, 2))
        ],
    }
    if step["kind"] == "exchange":
        step["exchange_activities"] = [
            {
                "kind": rng.choice(["send", "receive", "partner_busy"]),
                "start_cycle": rng.randrange(20),
                "end_cycle": rng.randrange(20),
            }
            for _ in range(rng.randint(0, 3))
        ]
        step["exchange_event_cycles"] = rng.randrange(25)
    return step


@pytest.fixture
def rng():
    seed = 20261216
    print(f"random seed {seed}")
    return random.Random(seed)
