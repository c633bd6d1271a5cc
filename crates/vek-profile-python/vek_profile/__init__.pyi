import os
from typing import IO, Any, Iterable, Literal, Mapping, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

__version__: str

GroupBy = Literal["kind", "kernel", "operation", "phase", "tile", "metadata"]
SortBy = Literal["phase-cycles", "work-cycles", "maximum-cycles", "samples", "name"]
Kind = Literal["exchange", "compute", "synchronization", "idle"]
Numbers = Union[int, Iterable[int], None]
MetadataFilters = Union[str, Iterable[str], Mapping[str, Optional[str]], None]

class ProfileError(ValueError):
    file: Optional[str]
    location: Optional[str]
    line: Optional[int]
    column: Optional[int]
    def __init__(
        self,
        message: str,
        file: Optional[str] = ...,
        location: Optional[str] = ...,
        line: Optional[int] = ...,
        column: Optional[int] = ...,
    ) -> None: ...

class CalibrationError(ValueError): ...

class Profile:
    @property
    def name(self) -> str: ...
    @property
    def clock_hz(self) -> int: ...
    @property
    def tile_count(self) -> int: ...
    @property
    def sample_count(self) -> int: ...
    @property
    def memory_bytes(self) -> int: ...
    def __len__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def columns(self) -> dict[str, npt.NDArray[Any]]: ...
    @property
    def steps(self) -> pd.DataFrame: ...
    def samples(self, shared_clock: bool = ...) -> pd.DataFrame: ...

class QueryResult:
    clock_hz: int
    tile_count: int
    sample_count: int
    matched_sample_count: int
    profile_span_cycles: int
    profile_span_ms: float
    at_offset: Optional[int]
    groups: pd.DataFrame
    samples: pd.DataFrame

class ExchangeFrame(pd.DataFrame):
    total: dict[str, int]

class ComparisonFrame(pd.DataFrame):
    before: dict[str, Any]
    after: dict[str, Any]
    span_change_cycles: int

class CalibrationFrame(pd.DataFrame):
    schema_version: int
    target: str
    build_id: str
    clock_hz: int

def load(
    path_or_file: Union[str, os.PathLike[str], IO[bytes]], progress: bool = ...
) -> Profile: ...
def loads(data: Union[bytes, str], name: str = ..., progress: bool = ...) -> Profile: ...
def query(
    profile: Profile,
    group_by: GroupBy = ...,
    metadata_key: Optional[str] = ...,
    kind: Optional[Kind] = ...,
    kernel: Optional[str] = ...,
    operation_contains: Optional[str] = ...,
    tile: Numbers = ...,
    phase: Numbers = ...,
    metadata: MetadataFilters = ...,
    at_offset: Optional[int] = ...,
    from_: Optional[int] = ...,
    to: Optional[int] = ...,
    shared_clock: bool = ...,
    sort_by: SortBy = ...,
    limit: Optional[int] = ...,
    samples: int = ...,
) -> QueryResult: ...
def exchange(
    profile: Profile,
    tile: Numbers = ...,
    phase: Numbers = ...,
    operation_contains: Optional[str] = ...,
) -> ExchangeFrame: ...
def calibrate(
    profiles: Sequence[Profile], target: str = ..., build_id: str = ...
) -> CalibrationFrame: ...
def calibration_partial(profile: Union[Profile, str, os.PathLike[str]]) -> bytes: ...
def merge_partials(partials: Sequence[bytes]) -> bytes: ...
def finish_calibration(
    partial: bytes, target: str = ..., build_id: str = ...
) -> CalibrationFrame: ...
def compare(
    before: Profile,
    after: Profile,
    group_by: GroupBy = ...,
    metadata_key: Optional[str] = ...,
    kind: Optional[Kind] = ...,
    kernel: Optional[str] = ...,
    operation_contains: Optional[str] = ...,
    tile: Numbers = ...,
    phase: Numbers = ...,
    metadata: MetadataFilters = ...,
    at_offset: Optional[int] = ...,
    from_: Optional[int] = ...,
    to: Optional[int] = ...,
    shared_clock: bool = ...,
    sort_by: SortBy = ...,
    limit: Optional[int] = ...,
) -> ComparisonFrame: ...
