"""vp.exchange and vp.calibrate against the command line's JSON, their errors, and the one
naming rule checked against the command line's --help."""
import inspect
import re

import pytest

import vek_profile as vp
from conftest import EXAMPLE_FILES, EXAMPLES, random_profile_text, records, run_tool, tool_error, tool_json


def exchange_json(frame):
    return {"sample_count": len(frame), "samples": records(frame), "total": frame.total}


def test_exchange_answers_as_the_command_line(tmp_path, rng):
    paths = list(EXAMPLE_FILES)
    for iteration in range(15):
        path = tmp_path / f"random{iteration}.json"
        path.write_text(random_profile_text(rng))
        paths.append(str(path))
    for path in paths:
        profile = vp.load(path)
        for keywords, options in (
            ({}, []),
            ({"tile": 4}, ["--tile", "4"]),
            ({"tile": [0, 7, 9]}, ["--tile", "0", "--tile", "7", "--tile", "9"]),
            ({"phase": [1, 2]}, ["--phase", "1", "--phase", "2"]),
            ({"operation_contains": "a"}, ["--operation-contains", "a"]),
            ({"tile": 4, "phase": 0, "operation_contains": ""}, ["--tile", "4", "--phase", "0", "--operation-contains", ""]),
        ):
            frame = vp.exchange(profile, **keywords)
            assert isinstance(frame, vp.ExchangeFrame)
            assert exchange_json(frame) == tool_json("exchange", path, *options), (path, keywords)
    # The total travels with a selection of rows.
    frame = vp.exchange(vp.load(EXAMPLES / "format_tour.json"))
    assert frame[frame.physical_tile == 4].total == frame.total


def test_exchange_refuses_a_bad_tile_with_the_command_lines_message():
    path = EXAMPLE_FILES[0]
    with pytest.raises(ValueError) as raised:
        vp.exchange(vp.load(path), tile="four")
    assert str(raised.value) == tool_error("exchange", path, "--tile", "four")


def calibration_json(frame):
    fields = {name: getattr(frame, name) for name in ("schema_version", "target", "build_id", "clock_hz")}
    return {**fields, "measurements": records(frame)}


def test_calibrate_answers_as_the_command_line(tmp_path, rng):
    one_clock = [p for p in EXAMPLE_FILES if vp.load(p).clock_hz == vp.load(EXAMPLE_FILES[0]).clock_hz]
    cases = [[path] for path in EXAMPLE_FILES] + [one_clock]
    for iteration in range(10):
        text = random_profile_text(rng)
        path = tmp_path / f"random{iteration}.json"
        path.write_text(text)
        cases.append([str(path), str(path)])
    for paths in cases:
        frame = vp.calibrate([vp.load(p) for p in paths], target="ipu-x", build_id="b 7")
        repeated = ["--allow-duplicates"] if len(set(paths)) < len(paths) else []
        expected = tool_json("calibrate", *paths, "--target", "ipu-x", "--build-id", "b 7", *repeated)
        assert calibration_json(frame) == expected, paths


def test_calibration_failures_raise_calibration_error_with_the_command_lines_message(tmp_path):
    with pytest.raises(vp.CalibrationError, match="^calibration failed: at least one profile is required$"):
        vp.calibrate([])
    first, second = tmp_path / "a.json", tmp_path / "b.json"
    first.write_text('{"clock_hz": 1000, "tiles": []}')
    second.write_text('{"clock_hz": 2000, "tiles": []}')
    with pytest.raises(vp.CalibrationError) as raised:
        vp.calibrate([vp.load(str(first)), vp.load(str(second))])
    assert str(raised.value) == tool_error(
        "calibrate", str(first), str(second), "--target", "t", "--build-id", "b"
    )


def help_options(command):
    status, text, _ = run_tool(command, "--help")
    assert status == 0
    return {
        match.group(1)
        for match in re.finditer(r"^\s+--([a-z-]+)", text, re.MULTILINE)
        if match.group(1) not in ("help", "format")
    }


# diff's regression gate and its output options have no keyword: compare returns the rows.
DIFF_ONLY = {"columns", "fail-if-slower", "min-cycles", "html"}
# The table's columns are a matter of the text the command prints; DataFrames have every column.
TABLE_ONLY = {"columns", "wide"}
# calibrate takes profiles, not files, so there is no file to give twice; the functions take
# the profiles themselves, not a list of file names.
FILES_ONLY = {"allow-duplicates", "files-from"}
# How many threads do the work changes no result, so a function may or may not take the count.
HOW_IT_RUNS = {"threads"}


def keyword_of(option):
    """The keyword of a long option: '-' becomes '_', and a Python word gets a trailing '_'."""
    import keyword

    name = option.replace("-", "_")
    return name + "_" if keyword.iskeyword(name) else name


@pytest.mark.parametrize(
    "function, command",
    [(vp.query, "query"), (vp.exchange, "exchange"), (vp.calibrate, "calibrate"), (vp.compare, "diff")],
)
def test_keywords_are_the_command_lines_long_options(function, command):
    options = (
        help_options(command) - (DIFF_ONLY if command == "diff" else set()) - TABLE_ONLY - FILES_ONLY - HOW_IT_RUNS
    )
    keywords = set(inspect.signature(function).parameters) - {"profile", "profiles", "before", "after"} - HOW_IT_RUNS
    assert keywords == {keyword_of(option) for option in options}
    for keyword in keywords:
        assert re.search(rf"^\s+{keyword}\s", function.__doc__, re.MULTILINE), keyword


def test_the_type_stub_names_what_the_package_has():
    import ast
    import pathlib

    stub = ast.parse(pathlib.Path(vp.__file__).with_suffix(".pyi").read_text())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    assert set(functions) | set(classes) == set(vp.__all__)
    for name, node in functions.items():
        stub_parameters = [argument.arg for argument in node.args.args]
        assert stub_parameters == list(inspect.signature(getattr(vp, name)).parameters), name
    for name, node in classes.items():
        methods = [item.name for item in node.body if isinstance(item, ast.FunctionDef)]
        assert all(hasattr(getattr(vp, name), method) for method in methods), name
