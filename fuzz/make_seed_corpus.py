#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

Each seed spells out, decision by decision, the bytes that the target's decoder reads (see
fuzz_input.h and the decode_* functions of each target), so that the fuzzer starts from the
interesting shapes: counter wrap, crop, empty tiles, zero-length and reversed samples, failures.
Regression inputs found by fuzzing are committed next to these files and are not touched here.
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


class Bytes:
    def __init__(self):
        self.out = bytearray()

    def byte(self, value):
        self.out.append(value & 0xFF)
        return self

    def choice(self, index):  # below(n) / pick / flag: one byte
        return self.byte(index)

    def wide(self, value):  # below_wide: two bytes, little-endian
        self.out += struct.pack("<H", value)
        return self

    def u32(self, value):
        self.out += struct.pack("<I", value & 0xFFFFFFFF)
        return self

    def u64(self, value):
        self.out += struct.pack("<Q", value)
        return self

    def word(self, index):  # a dictionary word: not the raw-text branch, then the pick
        return self.byte(1).byte(index)

    def text(self, raw):  # the raw-text branch of word(), or FuzzInput::text
        self.out.append(len(raw))
        self.out += raw
        return self


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


# ---- query ----------------------------------------------------------------------------------
# Dictionaries as in query_fuzz.cc.
KERNELS = ["", "add", "gemm", "(no kernel)", "Add", "gemm-f16"]
OPERATIONS = ["", "operation 0", "operation 1", "gemm", "Operation 1", "op"]
NAMES = ["block", "Block", "", "kernelSpec"]
VALUES = ["0", "1", "", "(missing)", "2"]
KIND = {"exchange": 0, "compute": 1, "synchronization": 2, "idle": 3}


def query_profile(b, clock, base, tiles):
    """tiles: list of (physical, entry_offset, samples); a sample is
    (phase, kind, kernel, start_offset_from_entry_cursor, length, metadata)."""
    b.choice(1).u64(clock) if clock not in (0, 1000000000) else b.choice(0 if clock == 0 else 2)
    b.choice(1).u32(base)
    b.choice(len(tiles))
    for physical, entry, samples in tiles:
        b.choice(0).u32(physical)
        b.choice(1).choice(len(samples))  # not the "many samples" branch
        b.choice(0).u32(entry)  # entry = base + entry
        for phase, kind, kernel, gap, length, metadata in samples:
            b.choice(phase).choice(0).choice(KIND[kind])
            b.word(KERNELS.index(kernel)).word(OPERATIONS.index("operation %d" % phase)
                                               if phase < 2 else 0)
            b.choice(len(metadata))
            for name, value in metadata:
                b.word(NAMES.index(name)).word(VALUES.index(value))
            if gap == 0:
                b.choice(0)
            else:
                b.choice(2).wide(gap)
            if length == 0:
                b.choice(0)
            elif length == "reversed":
                b.choice(1).wide(9)
            else:
                b.choice(3).wide(length - 1)
            b.choice(1)  # the cursor moves to the end


def query_options(b, group_by=1, sort_by=0, at_offset=None, metadata=(), metadata_key=None,
                  shared_clock=False, limit=None, sample_limit=0, kind=None, tiles=()):
    b.choice(group_by).choice(sort_by)
    b.choice(0).choice(KIND[kind]) if kind else b.choice(1)
    b.choice(1)  # kernel
    b.choice(1)  # operation_contains
    if tiles:
        b.choice(0).choice(len(tiles))
        for tile in tiles:
            b.choice(1).choice(tile)
    else:
        b.choice(1)
    b.choice(1)  # phases
    if metadata:
        b.choice(0).choice(len(metadata))
        for name, value in metadata:
            b.word(NAMES.index(name))
            b.choice(1).word(VALUES.index(value)) if value is not None else b.choice(0)
    else:
        b.choice(1)
    b.choice(0).word(NAMES.index(metadata_key)) if metadata_key is not None else b.choice(1)
    b.choice(0).choice(0).wide(at_offset) if at_offset is not None else b.choice(1)
    b.choice(1 if shared_clock else 0)
    b.choice(1).choice(2).choice(limit) if limit is not None else b.choice(0)
    b.choice(2).choice(sample_limit)


def block(n):
    return [("block", str(n))]


def query_seeds():
    # Two tiles entering 30 cycles apart: the first tile's first sample is cropped away.
    b = Bytes()
    query_profile(b, 1000000000, 100, [
        (0, 0, [(0, "compute", "add", 0, 20, block(0)), (1, "compute", "add", 0, 20, block(1))]),
        (1, 30, [(0, "compute", "add", 0, 20, block(0))]),
    ])
    query_options(b, sample_limit=3)
    write("query", "seed-crop-two-tiles", b.out)

    # One tile across the counter wrap; a point in time and a metadata filter.
    b = Bytes()
    query_profile(b, 1500000000, 2**32 - 5, [
        (9, 0, [(0, "exchange", "", 0, 10, block(0)), (1, "compute", "add", 0, 10, block(1))]),
    ])
    query_options(b, at_offset=12, metadata=[("block", "1")], sample_limit=1)
    write("query", "seed-wrap-time-and-metadata", b.out)

    # An empty tile, a zero-length and a reversed sample; by tile, by name, one group kept.
    b = Bytes()
    query_profile(b, 0, 4000, [
        (3, 0, []),
        (2, 0, [(0, "compute", "gemm", 0, 0, block(0)), (1, "idle", "", 5, "reversed", block(1)),
                (1, "compute", "gemm", 3, 40, block(1))]),
        (3, 7, [(2, "synchronization", "(no kernel)", 0, 12, [])]),
    ])
    query_options(b, group_by=4, sort_by=4, limit=1, sample_limit=9, shared_clock=True)
    write("query", "seed-empty-zero-reversed", b.out)

    # Groups by the value of a metadata entry; a missing entry and a repeated name.
    b = Bytes()
    query_profile(b, 1000000000, 0, [
        (1, 0, [(0, "compute", "add", 0, 10, block(0)), (1, "compute", "add", 0, 20, block(1)),
                (2, "compute", "", 0, 5, []),
                (1, "exchange", "", 2, 7, [("block", "2"), ("block", "0")])]),
    ])
    query_options(b, group_by=5, sort_by=3, metadata_key="block", sample_limit=2)
    write("query", "seed-metadata-groups", b.out)

    # First starts half the counter range apart, kind filter and a tile set.
    b = Bytes()
    query_profile(b, 1000000000, 0, [
        (0, 0, [(0, "compute", "gemm", 0, 50, block(0))]),
        (1, 2**31, [(0, "compute", "gemm", 0, 50, block(0))]),
        (2, 2**32 - 16, [(1, "exchange", "", 0, 64, block(1))]),
    ])
    query_options(b, group_by=3, sort_by=1, kind="compute", tiles=[0, 1], sample_limit=5)
    write("query", "seed-half-range-entries", b.out)


# ---- exchange -------------------------------------------------------------------------------
def exchange(window, activities, large=False):
    b = Bytes()
    if large:
        b.choice(0).u64(window)
    else:
        b.choice(2).wide(window)
    b.choice(len(activities))
    for kind, start, end in activities:
        b.choice(kind)
        b.choice(0).u32(start)  # an arbitrary counter value
        b.choice(0).u32(end)
    return b.out


def exchange_seeds():
    SEND, RECEIVE, BUSY = 0, 1, 2
    write("exchange", "seed-send-and-receive", exchange(10, [(SEND, 2, 5), (RECEIVE, 4, 8)]))
    write("exchange", "seed-partner-busy", exchange(10, [(SEND, 2, 6), (BUSY, 4, 9)]))
    write("exchange", "seed-touching", exchange(6, [(SEND, 0, 4), (RECEIVE, 4, 6)]))
    write("exchange", "seed-reversed-and-past-window",
          exchange(9, [(SEND, 5, 2), (RECEIVE, 1, 12), (BUSY, 9, 20), (SEND, 1, 3), (SEND, 2, 5)]))
    write("exchange", "seed-empty-window", exchange(0, [(SEND, 0, 4)]))
    write("exchange", "seed-huge-window",
          exchange(2**64 - 1, [(SEND, 0, 2**32 - 1), (RECEIVE, 7, 2**31), (BUSY, 0, 1)],
                   large=True))


# ---- calibrate ------------------------------------------------------------------------------
CAL_KERNELS = ["", "gemm-f16", "add", "Add", "gemm"]
CAL_NAMES = ["invocations", "reason", "value", "Reason", "Invocations", "block", "kernelSpec",
             "", "value "]
CAL_VALUES = ["0", "1", "2", "3", "+3", "-1", " 2", "2 ", "4294967295", "4294967296", "abc", "",
              "007", "+", "++3", "45", "00000000000000000004294967295", "Gemm"]
CAL_KIND = {"compute": 0, "exchange": 5, "idle": 6, "synchronization": 7}


def calibrate(target, build_id, clocks, reports):
    """clocks: None for one common clock (the first of `reports`' clocks), else one per report.
    reports: list of (clock, tiles); tiles: list of samples (kind, kernel, start, end, metadata)."""
    b = Bytes()
    b.text(target).text(build_id)
    b.choice(len(reports))

    def clock(value):
        if value == 1500000000:
            b.choice(0)
        elif value == 1000000000:
            b.choice(1)
        elif value == 0:
            b.choice(2)
        else:
            b.choice(3).u64(value)

    one = len({c for c, _ in reports}) <= 1
    b.choice(1 if one else 0)
    clock(reports[0][0] if reports else 0)
    for report_clock, tiles in reports:
        if not one:
            clock(report_clock)
        b.choice(len(tiles))
        for samples in tiles:
            b.byte(0).choice(len(samples))
            for kind, kernel, start, end, metadata in samples:
                b.choice(CAL_KIND[kind]).word(CAL_KERNELS.index(kernel)).byte(0)
                b.choice(len(metadata))
                for name, value in metadata:
                    b.word(CAL_NAMES.index(name)).word(CAL_VALUES.index(value))
                b.choice(0).u32(start)
                b.choice(0).choice(0).u32(end)  # not start-relative; an arbitrary counter value
    return b.out


def calibrate_seeds():
    merged = [("block", "0"), ("kernelSpec", "Gemm"), ("invocations", "2"), ("reason", "0")]
    write("calibrate", "seed-merged-invocations",
          calibrate(b"vek21", b"test-build", None, [(1500000000, [[
              ("compute", "gemm-f16", 10, 50, merged), ("compute", "gemm-f16", 100, 160, merged)]])]))
    write("calibrate", "seed-no-profiles", calibrate(b"", b"", None, []))
    write("calibrate", "seed-clocks-differ",
          calibrate(b"t", b"b", "differ", [(1500000000, []), (1000000000, [])]))
    write("calibrate", "seed-invocation-values",
          calibrate(b"t", b"b", None, [(1000000000, [[
              ("compute", "add", 0, 45, [("invocations", value)]) for value in
              ["0", "abc", "-1", " 2", "4294967296", "+3", "2", "007"]
          ], [("compute", "add", 4294967290, 10, []),
               ("compute", "", 0, 10, []),
               ("exchange", "add", 0, 10, []),
               ("compute", "gemm", 0, 10, [("Reason", "1"), ("value", "2"), ("block", "0"),
                                           ("block", "1")])]]),
              (1000000000, [[("compute", "Add", 5, 5, [("invocations", "++3"),
                                                         ("invocations", "3")])]])]))


# ---- runner-cli -----------------------------------------------------------------------------
RUNNER_WORDS = [
    "--include-ignored", "--ignored", "--force-run-in-process", "--exclude-should-fail", "--test",
    "--bench", "--list", "--fail-fast", "-h", "--help", "--logfile", "/tmp/checks.log",
    "--no-capture", "--test-threads", "0", "1", "8", "-1", "99999999999999999999999", "--skip",
    "groups", "-q", "--quiet", "--exact", "--color", "auto", "always", "never", "bogus",
    "--format", "pretty", "terse", "json", "junit", "--show-output", "-Z", "unstable-options",
    "-Zunstable-options", "--report-time", "--ensure-time", "--shuffle", "--shuffle-seed",
    "18446744073709551615", "18446744073709551616", "--", "-", "--test-threads=2", "--list=yes",
    "--format=json", "-qh", "-hZ", "-x", "--bogus", "tests::groups", "", "--color=", "--=",
    "-q=1", "--format=junit", "--shuffle-seed=7", "-Zbogus", "--skip=", "+3",
    "--test-threads=0x10",
]


def runner(words, tail="groups"):
    b = Bytes()
    b.choice(len(words))
    for word in words:
        if isinstance(word, bytes):
            b.byte(0).text(word)
        else:
            b.word(RUNNER_WORDS.index(word))
    b.word(RUNNER_WORDS.index(tail))
    return b.out


def runner_seeds():
    write("runner-cli", "seed-no-words", runner([]))
    write("runner-cli", "seed-threads-zero", runner(["--test-threads", "0"]))
    write("runner-cli", "seed-unstable-json-shuffle",
          runner(["-Z", "unstable-options", "--format", "json", "--shuffle-seed", "18446744073709551615",
                  "--report-time"]))
    write("runner-cli", "seed-experimental-refused", runner(["--format=junit", "--ensure-time"]))
    write("runner-cli", "seed-repeat-and-separator",
          runner(["-q", "--quiet", "--", "-h"]))
    write("runner-cli", "seed-filters-skip-exact",
          runner(["tests::groups", "--skip", "groups", "--exact", "--skip=", "--", "--bogus"]))
    write("runner-cli", "seed-bad-values",
          runner(["--color", "bogus", "--test-threads=0x10", b"--form\xffat"]))
    write("runner-cli", "seed-missing-argument", runner(["--list", "--logfile"]))
    write("runner-cli", "seed-separator-as-argument", runner(["--logfile", "--"]))


# ---- profile-reader -------------------------------------------------------------------------
# The example profiles, and the shapes of the reader's table of refused files.
def sample_profile(sample, extra=""):
    return ('{"clock_hz": 1000, "steps": [{"kind": "exchange"}], ' + extra +
            '"tiles": [{"physical_tile": 2, "samples": [' + sample + ']}]}')


def step_profile(step):
    return sample_profile('{"step": ' + step + ', "start_cycle": 1, "end_cycle": 2}')


REFUSED = {
    "empty": "",
    "array": "[1, 2]",
    "truncated": '{"clock_hz": 1, "tiles": [',
    "missing-comma": '{"clock_hz": 1 "tiles": []}',
    "trailing-comma": '{"clock_hz": 1, "tiles": [],}',
    "missing-colon": '{"clock_hz" 1, "tiles": []}',
    "trailing-content": '{"clock_hz": 1, "tiles": []} {}',
    "byte-order-marks": "\ufeff\ufeff{\"clock_hz\": 1, \"tiles\": []}",
    "unterminated-string": '{"clock_hz": 1, "tiles": [], "format": "vek}',
    "tile-missing-comma": '{"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": []} '
                          '{"physical_tile": 1, "samples": []}]}',
    "sample-trailing-comma": sample_profile('{"step": 0, "start_cycle": 1, "end_cycle": 2},'),
    "control-character": '{"clock_hz": 1, "tiles": [], "format": "a\tb"}',
    "bad-escape": step_profile('{"operation": "a\\qb"}'),
    "malformed-number": '{"clock_hz": 012, "tiles": []}',
    "missing-end-cycle": sample_profile('{"step": 0, "start_cycle": 1}'),
    "step-as-boolean": step_profile("true"),
    "negative-cycle": sample_profile('{"step": 0, "start_cycle": -1, "end_cycle": 2}'),
    "fractional-cycle": sample_profile('{"step": 0, "start_cycle": 1.5, "end_cycle": 2}'),
    "cycle-past-32-bits": sample_profile('{"step": 0, "start_cycle": 1, "end_cycle": 4294967296}'),
    "unknown-kind": step_profile('{"kind": "Compute"}'),
    "unknown-activity-kind": step_profile(
        '{"exchange_activities": [{"kind": "wait", "start_cycle": 0, "end_cycle": 4}]}'),
    "misspelt-field": sample_profile('{"step": 0, "start_cycle": 1, "endcycle": 2}'),
    "escaped-field-name": '{"clock_hz": 1, "tiles": [], "\\u0063lock": 0}',
    "repeated-field": '{"clock_hz": 1, "tiles": [], "clock_hz": 2}',
    "index-past-late-table": '{"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": ['
                             '{"step": 0, "start_cycle": 1, "end_cycle": 2}, '
                             '{"step": 3, "start_cycle": 2, "end_cycle": 3}]}], "steps": [{}]}',
    "other-version": '{"version": 2, "clock_hz": 1, "tiles": []}',
}


def profile_reader_seeds():
    examples = pathlib.Path(__file__).resolve().parent.parent / "examples"
    for example in sorted(examples.glob("*.json")):
        write("profile-reader", "seed-example-" + example.stem, example.read_bytes())
    for name, text in REFUSED.items():
        write("profile-reader", "seed-refused-" + name, text.encode("utf-8"))
    write("profile-reader", "seed-refused-invalid-utf-8",
          b'{"clock_hz": 1, "tiles": [], "format": "\xff"}')


# ---- profile-binary -------------------------------------------------------------------------

def binary_text(text):
    raw = text.encode("utf-8")
    return struct.pack("<Q", len(raw)) + raw


def binary_step(kind=1, operation="", kernel="", metadata=(), activities=(), event_cycles=0,
                local_index=0, phase=0, epoch=0):
    out = struct.pack("<IIIB", local_index, phase, epoch, kind)
    out += binary_text(operation) + binary_text(kernel)
    out += struct.pack("<Q", len(metadata))
    for name, value in metadata:
        out += binary_text(name) + binary_text(value)
    out += struct.pack("<Q", len(activities))
    for activity_kind, start, end in activities:
        out += struct.pack("<BII", activity_kind, start, end)
    return out + struct.pack("<I", event_cycles)


def binary_store(clock, steps, tiles, total=None):
    """The binary store form: steps are binary_step() bytes, tiles (physical_tile, [(step,
    start, end), ...]); `total` overrides the sample count written before the columns."""
    out = b"vekstore" + struct.pack("<IQQ", 1, clock, len(steps)) + b"".join(steps)
    samples = [sample for _, tile_samples in tiles for sample in tile_samples]
    out += struct.pack("<Q", len(tiles))
    for physical_tile, tile_samples in tiles:
        out += struct.pack("<IQ", physical_tile, len(tile_samples))
    out += struct.pack("<Q", len(samples) if total is None else total)
    for column in range(3):
        index = (1, 2, 0)[column]  # start cycles, end cycles, step indices
        out += b"".join(struct.pack("<I", sample[index]) for sample in samples)
    return out


def profile_binary_seeds():
    exchange_step = binary_step(kind=0, operation="load weights", metadata=[("block", "0")],
                                activities=[(0, 2, 5), (1, 4, 9), (2, 0, 3)], event_cycles=10)
    compute_step = binary_step(kernel="gemm-f16", phase=1, metadata=[("invocations", "2")])
    tiles = [(4, [(0, 4294967290, 20), (1, 20, 80)]), (9, []), (4, [(1, 7, 7)])]
    good = binary_store(1_000_000_000, [exchange_step, compute_step], tiles)
    write("profile-binary", "seed-store", good)
    write("profile-binary", "seed-empty-store", binary_store(0, [], []))
    write("profile-binary", "seed-refused-truncated", good[:-3])
    write("profile-binary", "seed-refused-repeated-step",
          binary_store(1, [compute_step, compute_step], [(0, [(1, 0, 1)])]))
    write("profile-binary", "seed-refused-step-index",
          binary_store(1, [compute_step], [(0, [(1, 0, 1)])]))
    write("profile-binary", "seed-refused-total", binary_store(1, [compute_step], tiles[:1], 5))
    write("profile-binary", "seed-refused-kind", binary_store(1, [binary_step(kind=4)], []))
    examples = pathlib.Path(__file__).resolve().parent.parent / "examples"
    write("profile-binary", "seed-example-format_tour",
          (examples / "format_tour.json").read_bytes())


# ---- calibration-partial --------------------------------------------------------------------

def partial_bytes(profiles, clock, groups, trailing=b""):
    """The partial's binary form: groups are (kernel, [(name, value), ...], [(cycles, count),
    ...])."""
    out = b"vekcalib" + struct.pack("<IQQQ", 1, profiles, clock, len(groups))
    for kernel, dimensions, durations in groups:
        out += binary_text(kernel) + struct.pack("<Q", len(dimensions))
        for name, value in dimensions:
            out += binary_text(name) + binary_text(value)
        out += struct.pack("<Q", len(durations))
        for cycles, count in durations:
            out += struct.pack("<IQ", cycles, count)
    return out + trailing


def calibration_partial_seeds():
    groups = [("conv", [], [(4, 2), (9, 1)]),
              ("gemm", [("block", "7"), ("dtype", "f32")], [(0, 1), (4294967295, 5)])]
    good = partial_bytes(3, 1_500_000_000, groups)
    write("calibration-partial", "seed-partial", good)
    write("calibration-partial", "seed-empty", partial_bytes(0, 0, []))
    write("calibration-partial", "seed-refused-truncated", good[:-5])
    write("calibration-partial", "seed-refused-trailing", good + b"\0")
    write("calibration-partial", "seed-refused-order", partial_bytes(1, 1, groups[::-1]))
    write("calibration-partial", "seed-refused-zero-count",
          partial_bytes(1, 1, [("k", [], [(3, 0)])]))


if __name__ == "__main__":
    query_seeds()
    exchange_seeds()
    calibrate_seeds()
    runner_seeds()
    profile_reader_seeds()
    profile_binary_seeds()
    calibration_partial_seeds()
