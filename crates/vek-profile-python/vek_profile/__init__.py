"""Cycle-count profiles of a many-tile processor, analysed in-process.

The engine of the ``vek-profile`` command line, with a profile loaded once and asked any number
of questions. One rule names everything: keyword names are the command's long options with ``-``
read as ``_`` (``--group-by`` is ``group_by=``), they accept the command's values, and DataFrame
columns and attribute names are the field names of its ``--format json``.

    >>> import vek_profile as vp
    >>> p = vp.load("profile.json")
    >>> vp.query(p, group_by="phase", kind="compute").groups
    >>> vp.exchange(p).total
    >>> vp.compare(p, vp.load("later.json"), group_by="phase")

Loading, querying, comparing, exchange counts and calibration run with the GIL released, so threads can
share one profile. Results own their data; only :meth:`Profile.columns` views the profile's
memory.
"""

import os

import numpy as np
import pandas as pd

from . import _core
from ._errors import CalibrationError, ProfileError
from ._frames import CalibrationFrame, ComparisonFrame, ExchangeFrame, QueryResult, comparison_frame

__version__ = _core.__version__
__all__ = [
    "CalibrationError",
    "CalibrationFrame",
    "ComparisonFrame",
    "ExchangeFrame",
    "Profile",
    "ProfileError",
    "QueryResult",
    "calibrate",
    "calibration_partial",
    "compare",
    "exchange",
    "finish_calibration",
    "load",
    "loads",
    "merge_partials",
    "query",
]


class Profile:
    """One profile, loaded into the compact store (12 bytes a sample beside its distinct steps).

    Made by :func:`load` or :func:`loads`; never changes. ``len(p)`` is the number of samples.
    Profiles pickle in a compact binary form of the store (not JSON), which the reader checks
    as it checks a file when it is read back, raising :class:`ProfileError` for a damaged one.
    Two profiles are equal when they hold the same tiles, samples and steps.
    """

    __slots__ = ("_store",)

    def __init__(self, store):
        if not isinstance(store, _core.Store):
            raise TypeError("make a Profile with vek_profile.load or vek_profile.loads")
        self._store = store

    @property
    def name(self):
        """The name the profile was loaded under: its path, ``"standard input"``, or a given name."""
        return self._store.name

    @property
    def clock_hz(self):
        """The device clock in hertz (0 makes every millisecond figure 0)."""
        return self._store.clock_hz

    @property
    def tile_count(self):
        """The number of tiles, empty ones included."""
        return self._store.tile_count

    @property
    def sample_count(self):
        """The number of samples, zero-length ones included."""
        return self._store.sample_count

    @property
    def memory_bytes(self):
        """Bytes the store holds: the columns, the tiles and the steps with their texts."""
        return self._store.memory_bytes

    def __len__(self):
        return self._store.sample_count

    def __eq__(self, other):
        if not isinstance(other, Profile):
            return NotImplemented
        return self._store == other._store

    __hash__ = None

    def __reduce__(self):
        return (_profile_from_binary, (self._store.to_binary(), self._store.name))

    def __repr__(self):
        return (
            f"<vek_profile.Profile {self.name!r}: {self.tile_count} tiles, "
            f"{self.sample_count} samples, {self.clock_hz} Hz>"
        )

    def columns(self):
        """The store's columns as numpy arrays that view its memory: no copy is made.

        The arrays are read-only and keep the profile's memory alive after the profile itself
        is gone. Per sample, in tile order and each tile in execution order:

        - ``start_cycle``, ``end_cycle`` (uint32): the raw counter readings;
        - ``step`` (uint32): the index of the sample's step in :attr:`steps`.

        Per tile, in profile order:

        - ``physical_tile`` (uint32): the tile's number on the device;
        - ``first_sample``, ``sample_count`` (uint64): the tile's samples are
          ``[first_sample, first_sample + sample_count)`` of the sample columns.

        The tile of every sample is
        ``np.repeat(c["physical_tile"], c["sample_count"].astype(np.intp))`` (a new
        array); :meth:`samples` gives it ready made.
        """
        return self._store.columns()

    @property
    def steps(self):
        """A DataFrame of the distinct steps, indexed by step number (the ``step`` column of
        :meth:`columns`): ``kind``, ``kernel``, ``operation``, ``phase``, ``epoch``,
        ``local_index``, ``metadata`` (a dict per row: name to value, the first entry of a
        repeated name), ``exchange_activities`` (a list of ``{"kind", "start_cycle",
        "end_cycle"}`` dicts) and ``exchange_event_cycles``. A new copy on every access."""
        frame = pd.DataFrame(self._store.steps())
        frame.index.name = "step"
        return frame

    def samples(self, shared_clock=False):
        """A DataFrame of every sample placed on the normalised timeline; a copy, not a view.

        One row per sample, zero-length ones included, in the order of :meth:`columns`:
        ``physical_tile``, ``offset`` and ``duration`` (cycles on the timeline a query uses:
        the common initial entry span cropped unless ``shared_clock``), ``step``, and the step's
        ``kind``, ``kernel``, ``operation`` (categorical), ``phase`` and ``epoch``.
        """
        columns = self._store.columns()
        offset, duration = self._store.placement(bool(shared_clock))
        step = np.array(columns["step"])
        steps = self._store.steps()

        def categorical(values):
            codes, categories = pd.factorize(np.asarray(values, dtype=object))
            return pd.Categorical.from_codes(codes[step], categories)

        return pd.DataFrame(
            {
                "physical_tile": np.repeat(
                    columns["physical_tile"], columns["sample_count"].astype(np.intp)
                ),
                "offset": offset,
                "duration": duration,
                "step": step,
                "kind": categorical(steps["kind"]),
                "kernel": categorical(steps["kernel"]),
                "operation": categorical(steps["operation"]),
                "phase": steps["phase"][step],
                "epoch": steps["epoch"][step],
            }
        )


def _profile_from_binary(data, name):
    return Profile(_core.from_binary(data, name))


def load(path_or_file, progress=False):
    """Load a profile file into a :class:`Profile`.

    ``path_or_file`` is a path (``str`` or path-like), ``"-"`` for standard input, or a binary
    file object (read to its end). ``progress=True`` shows a progress bar on standard error
    during a long load, only when standard error is a terminal.

    Raises :class:`ProfileError` when the file cannot be read or breaks the format, with the
    one line ``vek-profile`` prints for it. The GIL is released while the file is parsed.
    """
    if isinstance(path_or_file, (str, os.PathLike)):
        return Profile(_core.load_path(os.fspath(path_or_file), bool(progress)))
    if hasattr(path_or_file, "read"):
        data = path_or_file.read()
        if isinstance(data, str):
            raise TypeError("vek_profile.load needs a file opened in binary mode ('rb')")
        name = getattr(path_or_file, "name", None)
        name = name if isinstance(name, str) else "<file>"
        return Profile(_core.load_text(bytes(data), name, bool(progress)))
    raise TypeError(
        "vek_profile.load takes a path, '-' or a binary file object; "
        "use vek_profile.loads for bytes"
    )


def loads(data, name="<bytes>", progress=False):
    """Load a profile from its text (``bytes``, or ``str`` encoded as UTF-8).

    ``name`` names the input in errors. Raises :class:`ProfileError` like :func:`load`.
    """
    if isinstance(data, str):
        data = data.encode("utf-8")
    return Profile(_core.load_text(bytes(data), str(name), bool(progress)))


def _word(value):
    return None if value is None else str(value)


def _words(value):
    if value is None:
        return []
    if isinstance(value, (str, bytes, int, np.integer)) or not hasattr(value, "__iter__"):
        return [str(value)]
    return [str(item) for item in value]


def _metadata_words(value):
    if value is None:
        return []
    if isinstance(value, dict):
        return [str(name) if v is None else f"{name}={v}" for name, v in value.items()]
    return _words(value)


def _store_of(profile):
    if not isinstance(profile, Profile):
        raise TypeError(f"expected a vek_profile.Profile, got {type(profile).__name__}")
    return profile._store


def query(
    profile,
    group_by="kernel",
    metadata_key=None,
    kind=None,
    kernel=None,
    operation_contains=None,
    tile=None,
    phase=None,
    metadata=None,
    at_offset=None,
    from_=None,
    to=None,
    shared_clock=False,
    sort_by="phase-cycles",
    limit=None,
    samples=0,
):
    """Filter, group and summarise the samples of one profile (``vek-profile query``).

    Keywords, as the command's options (``None`` leaves a filter out):
      group_by            Group by kind|kernel|operation|phase|tile|metadata (default kernel)
      metadata_key        Metadata name whose value names the groups of group_by="metadata"
      kind                Only steps of this kind: exchange|compute|synchronization|idle
      kernel              Only steps whose kernel is exactly this
      operation_contains  Only steps whose operation contains this text (case-sensitive)
      tile                Only this physical tile (a number, or a list of them)
      phase               Only this phase (a number, or a list of them)
      metadata            Only steps with a metadata entry NAME, or NAME=VALUE; the first '='
                          splits (a text, a list of texts, or a dict of NAME to VALUE or None;
                          all must hold)
      at_offset           Only samples covering this cycle of the normalised timeline
      from_               Only samples ending after this cycle of the normalised timeline
                          (``--from``; the underscore because ``from`` is a Python word)
      to                  Only samples starting before this cycle of the normalised timeline
      shared_clock        Keep the common initial entry span instead of cropping it
      sort_by             Order groups by phase-cycles|work-cycles|maximum-cycles|samples|name
                          (default phase-cycles)
      limit               Keep at most this many groups
      samples             List this many longest matching samples (default 0)

    Returns a :class:`QueryResult`: the header fields as attributes, ``.groups`` and
    ``.samples`` as DataFrames with the columns of ``--format json``.

    Raises ``ValueError`` with the command's message for a bad value, e.g.
    ``--group-by: expected kind, kernel, operation, phase, tile or metadata, got "x"``.
    The GIL is released while the query runs.
    """
    store = _store_of(profile)
    fields = _core.query(
        store,
        group_by=str(group_by),
        metadata_key=_word(metadata_key),
        kind=_word(kind),
        kernel=_word(kernel),
        operation_contains=_word(operation_contains),
        tile=_words(tile),
        phase=_words(phase),
        metadata=_metadata_words(metadata),
        at_offset=_word(at_offset),
        from_=_word(from_),
        to=_word(to),
        shared_clock=bool(shared_clock),
        sort_by=str(sort_by),
        limit=_word(limit),
        samples=str(samples),
    )
    return QueryResult(fields)


def exchange(profile, tile=None, phase=None, operation_contains=None):
    """Split every exchange sample's event window into cycles by role (``vek-profile exchange``).

    Keywords:
      tile                Only this physical tile (a number, or a list of them)
      phase               Only this phase (a number, or a list of them)
      operation_contains  Only samples whose operation contains this text (case-sensitive)

    Returns an :class:`ExchangeFrame`: one row per exchange sample (``physical_tile``,
    ``sample_index``, ``phase``, ``operation``, ``event_cycles``, ``send``, ``receive``,
    ``simultaneous``, ``partner_busy``, ``idle``), and ``.total``, the dict of the summed counts.
    The GIL is released while the counts are made.
    """
    fields = _core.exchange(
        _store_of(profile),
        tile=_words(tile),
        phase=_words(phase),
        operation_contains=_word(operation_contains),
    )
    frame = ExchangeFrame(fields["samples"])
    frame.total = fields["total"]
    return frame


def calibrate(profiles, target="", build_id=""):
    """Merge the compute samples of profiles into a calibration database
    (``vek-profile calibrate``).

    Keywords:
      target      Target name stored in the database
      build_id    Build identifier stored in the database

    ``profiles`` is a list of :class:`Profile` of one clock. Returns a :class:`CalibrationFrame`:
    one row per measurement (``kernel``, ``dimensions`` as a dict, ``sample_count``,
    ``minimum_cycles``, ``median_cycles``, ``p95_cycles``, ``maximum_cycles``) and the
    attributes ``schema_version``, ``target``, ``build_id`` and ``clock_hz``.

    Raises :class:`CalibrationError` for no profiles or profiles of different clocks.
    The GIL is released while the database is made.
    """
    if isinstance(profiles, Profile):
        raise TypeError("vek_profile.calibrate takes a list of profiles")
    stores = [_store_of(profile) for profile in profiles]
    fields = _core.calibrate(stores, target=str(target), build_id=str(build_id))
    return _calibration_frame(fields)


def _calibration_frame(fields, frame_type=CalibrationFrame):
    frame = frame_type(fields["measurements"])
    for name in CalibrationFrame._metadata:
        setattr(frame, name, fields[name])
    return frame


def calibration_partial(profile):
    """The calibration partial of one profile, in its compact binary form (``bytes``).

    ``profile`` is a :class:`Profile` or the path of a profile file; a file is loaded, reduced to
    its partial and dropped (raising :class:`ProfileError` when the reader refuses it). A partial
    holds the profile's clock and, per calibration key, the count of every normalised duration:
    partials merge exactly with :func:`merge_partials`, and :func:`finish_calibration` turns the
    merge into the database :func:`calibrate` makes of the same profiles. The GIL is released
    while the partial is made.
    """
    if isinstance(profile, Profile):
        return _core.store_partial(profile._store)
    data, _clock_hz = _core.path_partial(os.fspath(profile))
    return data


def merge_partials(partials):
    """Merge calibration partials (``bytes`` from :func:`calibration_partial` or from this
    function) into one; any order and grouping gives the same bytes. Raises
    :class:`ProfileError` for bytes that are no valid partial and :class:`CalibrationError`
    when the partials' clocks differ."""
    data = [bytes(partial) for partial in partials]
    merged = _core.merge_partials(data, names=[f"partial {i}" for i in range(len(data))])
    if merged is None:
        raise CalibrationError("calibration failed: profile clock frequencies differ")
    return merged


def finish_calibration(partial, target="", build_id=""):
    """The calibration database of a partial, as :func:`calibrate` returns it for the profiles
    merged into the partial. Raises :class:`CalibrationError` for the partial of no profiles and
    :class:`ProfileError` for bytes that are no valid partial."""
    return _calibration_frame(
        _core.finish_partial(bytes(partial), target=str(target), build_id=str(build_id))
    )


def compare(
    before,
    after,
    group_by="kernel",
    metadata_key=None,
    kind=None,
    kernel=None,
    operation_contains=None,
    tile=None,
    phase=None,
    metadata=None,
    at_offset=None,
    from_=None,
    to=None,
    shared_clock=False,
    sort_by="phase-cycles",
    limit=None,
):
    """Compare one query over two profiles: per-group changes (``vek-profile diff``).

    The query runs whole over both profiles; groups are matched by name, and the rows are
    ordered by the absolute change of the sort key's figure, largest first (by name alone for
    ``sort_by="name"``), then cut to ``limit``.

    Keywords, as the command's options (``None`` leaves a filter out):
      group_by            Group by kind|kernel|operation|phase|tile|metadata (default kernel)
      metadata_key        Metadata name whose value names the groups of group_by="metadata"
      kind                Only steps of this kind: exchange|compute|synchronization|idle
      kernel              Only steps whose kernel is exactly this
      operation_contains  Only steps whose operation contains this text (case-sensitive)
      tile                Only this physical tile (a number, or a list of them)
      phase               Only this phase (a number, or a list of them)
      metadata            Only steps with a metadata entry NAME, or NAME=VALUE (a text, a list
                          of texts, or a dict of NAME to VALUE or None; all must hold)
      at_offset           Only samples covering this cycle of the normalised timeline
      from_               Only samples ending after this cycle of the normalised timeline
                          (``--from``; the underscore because ``from`` is a Python word)
      to                  Only samples starting before this cycle of the normalised timeline
      shared_clock        Keep the common initial entry span instead of cropping it
      sort_by             Order rows by the change of phase-cycles|work-cycles|maximum-cycles|
                          samples, or by name (default phase-cycles)
      limit               Keep at most this many rows of the comparison

    Returns a :class:`ComparisonFrame`: ``name``, ``dimensions``, ``status``, ``before_*``,
    ``after_*`` and ``change_*`` columns, and the headers as ``.before`` and ``.after``.
    Raises ``ValueError`` with the command's message for a bad value. The GIL is released while
    the two queries and the comparison run.
    """
    fields = _core.compare(
        _store_of(before),
        _store_of(after),
        group_by=str(group_by),
        metadata_key=_word(metadata_key),
        kind=_word(kind),
        kernel=_word(kernel),
        operation_contains=_word(operation_contains),
        tile=_words(tile),
        phase=_words(phase),
        metadata=_metadata_words(metadata),
        at_offset=_word(at_offset),
        from_=_word(from_),
        to=_word(to),
        shared_clock=bool(shared_clock),
        sort_by=str(sort_by),
        limit=_word(limit),
    )
    return comparison_frame(fields)
