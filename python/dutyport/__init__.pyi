# SPDX-License-Identifier: MIT
from types import TracebackType
from typing import List, Literal, NamedTuple, Optional, Type, Union

__version__: str

Polarity = Literal["normal", "inversed"]

class Chip(NamedTuple):
    number: int
    device: Optional[str]
    npwm: Optional[int]

def chips() -> List[Chip]: ...
def find_chip(device: str) -> int: ...

class _Output:
    @property
    def chip(self) -> int: ...
    @property
    def channel(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    period_ns: int
    duty_cycle_ns: int
    frequency_hz: int
    polarity: Polarity
    enabled: bool
    def set(
        self,
        period_ns: Optional[int] = ...,
        duty_cycle_ns: Optional[int] = ...,
        frequency_hz: Optional[int] = ...,
        polarity: Optional[Polarity] = ...,
        enabled: Optional[bool] = ...,
    ) -> None: ...
    def close(self) -> None: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

class Channel(_Output):
    def __init__(self, chip: Union[int, str], channel: int) -> None: ...
    def __enter__(self) -> "Channel": ...
    def unexport(self) -> None: ...

class WaveformChannel(_Output):
    def __init__(self, chip: Union[int, str], channel: int) -> None: ...
    def __enter__(self) -> "WaveformChannel": ...
