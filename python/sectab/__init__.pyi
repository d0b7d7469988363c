"""Decode and generate the PSI/SI tables of MPEG-2 transport streams."""

import datetime
import os
from typing import Any, BinaryIO, Callable, Iterable, Iterator, Optional, Sequence, Union

_BytesLike = Union[bytes, bytearray, memoryview]
_Source = Union[str, os.PathLike[str], _BytesLike, BinaryIO]
_TableDict = dict[str, Any]

class Error(ValueError):
    """A value that sectab refuses: the message names the field and says what is wrong."""

class StreamWarning(UserWarning):
    """A problem in a stream: the library's diagnostic line."""

class Record:
    """An object of a table, its fields as attributes under the names of `sectab dump --json`."""
    def to_dict(self) -> dict[str, Any]:
        """The object as `sectab dump --json` prints it."""
    def __getattr__(self, name: str) -> Any: ...

class Table(Record):
    """A table version."""
    table: str
    pid: int

class Program(Record):
    """A program of a PAT."""
    number: int
    pid: int

class Descriptor(Record):
    """A descriptor, raw and decoded."""
    tag: int
    tag_name: str
    length: int
    data: bytes
    decoded: Optional[Decoded]

class Decoded(Record):
    """The fields of a descriptor as its codec decoded them."""
    tag: int

class Stream(Record):
    """An elementary stream of a PMT."""
    type: int
    pid: int
    descriptors: list[Descriptor]

class Service(Record):
    """A service of an SDT."""
    service_id: int
    eit_schedule: int
    eit_present: int
    running_status: int
    free_ca: int
    descriptors: list[Descriptor]

class Event(Record):
    """An event of an EIT."""
    event_id: int
    start_time: Union[datetime.datetime, str]
    duration: Union[datetime.timedelta, str]
    running_status: int
    free_ca: int
    descriptors: list[Descriptor]

class TransportStream(Record):
    """A transport stream of a NIT or a BAT."""
    ts_id: int
    orig_network_id: int
    descriptors: list[Descriptor]

class Pat(Table):
    """A program association table."""
    ts_id: int
    version: int
    current_next: int
    programs: list[Program]

class Pmt(Table):
    """A program map table."""
    program_number: int
    version: int
    current_next: int
    pcr_pid: int
    descriptors: list[Descriptor]
    es: list[Stream]

class Cat(Table):
    """A conditional access table."""
    version: int
    current_next: int
    descriptors: list[Descriptor]

class Sdt(Table):
    """A service description table."""
    table_id: int
    ts_id: int
    version: int
    current_next: int
    network_id: int
    services: list[Service]

class Eit(Table):
    """An event information table."""
    table_id: int
    service_id: int
    version: int
    current_next: int
    ts_id: int
    network_id: int
    segment_last_section_number: int
    last_table_id: int
    events: list[Event]

class Nit(Table):
    """A network information table."""
    table_id: int
    network_id: int
    version: int
    current_next: int
    descriptors: list[Descriptor]
    transport_streams: list[TransportStream]

class Bat(Table):
    """A bouquet association table."""
    table_id: int
    bouquet_id: int
    version: int
    current_next: int
    descriptors: list[Descriptor]
    transport_streams: list[TransportStream]

class Tdt(Table):
    """A time and date table."""
    utc_time: Union[datetime.datetime, str]

class Tot(Table):
    """A time offset table."""
    utc_time: Union[datetime.datetime, str]
    descriptors: list[Descriptor]

class Sis(Table):
    """A splice information section."""
    protocol_version: int
    encrypted_packet: int
    encryption_algorithm: int
    pts_adjustment: int
    cw_index: int
    splice_command_length: int
    splice_command_type: int
    splice_command: bytes
    descriptors: list[Descriptor]

class VideoStreamDescriptor(Decoded): ...
class AudioStreamDescriptor(Decoded): ...
class HierarchyDescriptor(Decoded): ...
class RegistrationDescriptor(Decoded): ...
class DataStreamAlignmentDescriptor(Decoded): ...
class TargetBackgroundGridDescriptor(Decoded): ...
class VideoWindowDescriptor(Decoded): ...
class CaDescriptor(Decoded): ...
class Iso639LanguageDescriptor(Decoded): ...
class SystemClockDescriptor(Decoded): ...
class MultiplexBufferUtilizationDescriptor(Decoded): ...
class CopyrightDescriptor(Decoded): ...
class MaximumBitrateDescriptor(Decoded): ...
class PrivateDataIndicatorDescriptor(Decoded): ...
class StuffingDescriptor(Decoded): ...
class SatelliteDeliverySystemDescriptor(Decoded): ...
class CableDeliverySystemDescriptor(Decoded): ...
class VbiDataDescriptor(Decoded): ...
class VbiTeletextDescriptor(Decoded): ...
class BouquetNameDescriptor(Decoded): ...
class ServiceDescriptor(Decoded):
    service_type: int
    service_provider_name: str
    service_provider_name_bytes: bytes
    service_name: str
    service_name_bytes: bytes
class ShortEventDescriptor(Decoded): ...
class ExtendedEventDescriptor(Decoded): ...
class StreamIdentifierDescriptor(Decoded): ...
class ParentalRatingDescriptor(Decoded): ...
class TeletextDescriptor(Decoded): ...
class LocalTimeOffsetDescriptor(Decoded): ...
class SubtitlingDescriptor(Decoded): ...
class TerrestrialDeliverySystemDescriptor(Decoded): ...
class PdcDescriptor(Decoded): ...
class CueiDescriptor(Decoded): ...

def tables(source: _Source, tables: Optional[Union[str, Iterable[str]]] = None,
           pids: Optional[Iterable[int]] = None) -> Iterator[Table]:
    """Every table version of a stream, in stream order."""

class Decoder:
    """A decoder for packets that the application reads itself."""
    def __init__(self, on_table: Callable[[Table], Any], tables: Optional[Union[str, Iterable[str]]] = None,
                 pids: Optional[Iterable[int]] = None) -> None:
        """`on_table` is called with each table version."""
    def push(self, packets: _BytesLike) -> None:
        """Decodes 188-byte packets; a partial packet at the end is kept for the next push."""

def sections(table: Union[_TableDict, Table]) -> list[bytes]:
    """The sections of a table, CRC_32 included."""

def packets(items: Sequence[Union[_TableDict, Table, _BytesLike]], pid: Optional[int] = None) -> bytes:
    """The packets of tables or sections."""

def gen(description: Union[Sequence[Union[_TableDict, Table]], str, os.PathLike[str]], cycles: int = 1,
        bitrate: Optional[int] = None, duration: Optional[float] = None) -> bytes:
    """The bytes that `sectab gen` writes for a description."""
