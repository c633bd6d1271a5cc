"""The result types of vek_profile: a query's answer, and DataFrames that carry their totals."""
import pandas as pd


class QueryResult:
    """The answer to :func:`vek_profile.query`; owns its data.

    The header fields of ``vek-profile query --format json`` are attributes: ``clock_hz``,
    ``tile_count``, ``sample_count``, ``matched_sample_count``, ``profile_span_cycles``,
    ``profile_span_ms`` and ``at_offset`` (``None`` when the query had none).

    Attributes:
        groups: a DataFrame, one row per group in the report's order, with the columns of the
            JSON ``groups`` (``dimensions`` holds a dict per row).
        samples: a DataFrame of the listed samples, longest first, with the columns of the JSON
            ``samples`` (``metadata`` holds a list of ``{"name", "value"}`` dicts per row).
    """

    __slots__ = (
        "clock_hz",
        "tile_count",
        "sample_count",
        "matched_sample_count",
        "profile_span_cycles",
        "profile_span_ms",
        "at_offset",
        "groups",
        "samples",
    )

    def __init__(self, fields):
        for name in self.__slots__:
            if name not in ("groups", "samples"):
                setattr(self, name, fields[name])
        self.groups = pd.DataFrame(fields["groups"])
        self.samples = pd.DataFrame(fields["samples"])

    def __repr__(self):
        return (
            f"QueryResult(sample_count={self.sample_count}, "
            f"matched_sample_count={self.matched_sample_count}, "
            f"profile_span_cycles={self.profile_span_cycles}, groups={len(self.groups)}, "
            f"samples={len(self.samples)})"
        )


class ExchangeFrame(pd.DataFrame):
    """The exchange samples of :func:`vek_profile.exchange`, one row each, with the columns of
    ``vek-profile exchange --format json``; ``total`` is the JSON ``total`` object (a dict of
    ``event_cycles`` and the five role counts summed over the rows of the whole report)."""

    _metadata = ["total"]

    @property
    def _constructor(self):
        return ExchangeFrame


class CalibrationFrame(pd.DataFrame):
    """The measurements of a calibration database, one row per key in the database's order,
    with the columns of ``vek-profile calibrate --format json``; the database's own fields are
    the attributes ``schema_version``, ``target``, ``build_id`` and ``clock_hz``."""

    _metadata = ["schema_version", "target", "build_id", "clock_hz"]

    @property
    def _constructor(self):
        return CalibrationFrame


class ComparisonFrame(pd.DataFrame):
    """One query over two profiles, from :func:`vek_profile.compare`: one row per group name of
    either report, in the comparison's order, with the fields of ``vek-profile diff --format
    json`` flattened: ``name``, ``dimensions`` (a dict), ``status`` (``"both"``,
    ``"before-only"`` or ``"after-only"``), the figures of each side as ``before_<field>`` and
    ``after_<field>``, and the differences (after minus before) as ``change_<field>``. A side or
    change that the JSON writes as null is missing (``<NA>``). The attributes ``before`` and
    ``after`` are the two headers (dicts of the query header fields) and ``span_change_cycles``
    the change of the span."""

    _metadata = ["before", "after", "span_change_cycles"]

    @property
    def _constructor(self):
        return ComparisonFrame


# The pandas dtypes of the compared figures: unsigned counts, differences, milliseconds and ratios.
_FLOAT_FIGURES = ("phase_ms", "average_active_tiles", "mean_cycles")


def comparison_frame(fields):
    columns = dict(fields["groups"])
    for side in ("before", "after"):
        for name, values in fields[f"{side}_groups"].items():
            dtype = "Float64" if name in _FLOAT_FIGURES else "UInt64"
            columns[f"{side}_{name}"] = pd.array(values, dtype=dtype)
    for name, values in fields["change"].items():
        columns[f"change_{name}"] = pd.array(values, dtype="Int64")
    frame = ComparisonFrame(columns)
    frame.before = fields["before"]
    frame.after = fields["after"]
    frame.span_change_cycles = fields["span_change_cycles"]
    return frame
