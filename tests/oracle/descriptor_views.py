"""Descriptors reduced to plain values, as tshark, the reference decode and sectab's JSON show them.

Every view of a descriptor holds its tag and body bytes. On top of that:

- With tshark: the length byte and the fields that both tshark and sectab decode (tshark_fields).
  tshark dissects the known descriptors into fields and writes no body for them, so the body is cut
  out of the section bytes at the offset tshark gives for the tag (tshark runs with -x).
- With the reference: whether the body is valid by the rule of sectab's descriptor codecs (the
  MPEG-2 tags 0x02-0x0f, the DVB service, event, delivery system, component, time and
  identification descriptors and SCTE 35's cue identifier), which is exactly when sectab must have
  decoded it, and the decoded fields in sectab's names, converted from the reference's where this
  file knows how (the texts of the DVB descriptors are compared by the unit tests). The reference
  names each descriptor and gives the section bytes in its metadata node, so the tags come from the
  names (checked against those bytes) and the bodies from the bytes.
"""

from dataclasses import dataclass
from typing import Callable, Optional

from tshark_reader import Pairs, number, tshark_time

# Tags of the descriptors that sectab decodes: the MPEG-2 ones (ISO/IEC 13818-1, 2.6.2 to 2.6.29), the
# DVB service and event descriptors (ETSI EN 300 468: stuffing, bouquet name, service, short and
# extended event, stream identifier, parental rating), the delivery systems (satellite, cable,
# terrestrial), VBI data, VBI teletext and teletext, local time offset, subtitling and PDC, and the
# cue identifier of ANSI/SCTE 35.
DVB_SERVICE_EVENT_TAGS = {0x42, 0x47, 0x48, 0x4D, 0x4E, 0x52, 0x55}
DVB_DELIVERY_TAGS = {0x43, 0x44, 0x5A}
DVB_COMPONENT_TIME_TAGS = {0x45, 0x46, 0x56, 0x58, 0x59, 0x69, 0x8A}
CODEC_TAGS = set(range(0x02, 0x10)) | DVB_SERVICE_EVENT_TAGS | DVB_DELIVERY_TAGS | DVB_COMPONENT_TIME_TAGS


def extended_event_is_valid(body):
    """Items that tile length_of_items exactly, then text_length and the text, inside the body."""
    n = len(body)
    if n < 6 or 5 + body[4] + 1 > n:
        return False
    end, at = 5 + body[4], 5
    while at < end:  # description length, description, item length, item
        at += 1 + body[at]
        if at >= end:
            return False
        at += 1 + body[at]
    return at == end and end + 1 + body[end] <= n


def vbi_services_tile(body):
    """More than one service head of 2 bytes, and services (id, length, line bytes) that end where
    the body ends."""
    at = 0
    while at < len(body):
        if at + 2 > len(body):
            return False
        at += 2 + body[at + 1]
    return len(body) > 2 and at == len(body)


def body_is_valid(tag, body):
    """Whether a body of one of CODEC_TAGS is what its codec reads, by its length and, for the
    event and VBI data descriptors, the lengths inside it."""
    n = len(body)
    if tag in DVB_DELIVERY_TAGS:  # 11 bytes; further bytes are not read
        return n >= 11
    if tag == 0x45:
        return vbi_services_tile(body)
    if tag in (0x46, 0x56):  # teletext pages of 5 bytes
        return n > 2 and n % 5 == 0
    if tag == 0x58:  # any length: whole 13-byte regions are read, a remainder is not
        return True
    if tag == 0x59:  # subtitles of 8 bytes
        return n > 2 and n % 8 == 0
    if tag == 0x69:  # programme_identification_label
        return n == 3
    if tag == 0x8A:  # cue_stream_type
        return n == 1
    if tag in (0x42, 0x47):  # stuffing, bouquet name: any length
        return True
    if tag == 0x48:  # service: type and both name lengths at least; a truncated body decodes in part
        return n >= 3
    if tag == 0x4D:  # short event: language, both lengths, both strings inside the body
        return n >= 5 and body[3] + 5 <= n and body[3] + body[4 + body[3]] + 5 <= n
    if tag == 0x4E:
        return extended_event_is_valid(body)
    if tag == 0x52:  # stream identifier: component_tag, further bytes not read
        return n >= 1
    if tag == 0x55:  # parental rating: entries of 4 bytes, none included
        return n % 4 == 0
    if tag == 0x02:  # video_stream: 1 byte when MPEG_1_only_flag is set, else 3
        return n >= 1 and n == (1 if body[0] & 0x04 else 3)
    if tag in (0x05, 0x09, 0x0D):  # registration, CA, copyright: a 4-byte head and any trailing bytes
        return n >= 4
    if tag == 0x0A:  # ISO_639_language: entries of 3 code bytes and audio_type, at least one
        return n > 0 and n % 4 == 0
    # The multiplex buffer utilization codec (0x0c) reads the 3-byte form (mdv_valid_flag,
    # multiplex_delay_variation, multiplex_strategy); the 4-byte form of LTW offset bounds is refused.
    fixed = {0x03: 1, 0x04: 4, 0x06: 1, 0x07: 4, 0x08: 4, 0x0B: 2, 0x0C: 3, 0x0E: 3, 0x0F: 4}
    return n == fixed[tag]


class NotCompared:
    """Stands for fields that one side does not decode: equal to anything."""

    def __eq__(self, other):
        return True

    __hash__ = None

    def __repr__(self):
        return "<not compared>"


NOT_COMPARED = NotCompared()


class OneOf:
    """Stands for a value that the reference does not state but narrows to a few: equal to any of them."""

    def __init__(self, values):
        self.values = sorted(set(values))

    def __eq__(self, other):
        return other in self.values

    __hash__ = None

    def __repr__(self):
        return f"<one of {self.values}>"


# ---- tshark ------------------------------------------------------------------------------------

def same(v):
    return v


@dataclass(frozen=True)
class Field:
    """One field that tshark and sectab both decode: tshark's field name, the key of sectab's
    "decoded", sectab's value as tshark gives it (conv), tshark's text as a value (parse), and, when
    tshark shows the field only in some bodies, whether it shows it in this one (when, given
    sectab's decoded fields)."""
    tshark: str
    key: str
    conv: Callable = same
    parse: Callable = number
    when: Optional[Callable] = None


def decimal(text):
    """The number in front of the unit of one of sectab's texts ("11.77800 GHz"), or a number of
    tshark's, to 6 places: tshark gives BCD frequencies and rates as floating-point numbers."""
    return round(float(str(text).split()[0]), 6)


def units_of(text, places):
    """A decimal text of sectab's ("474.00000 MHz") as an integer count of its last place."""
    whole, _, fraction = text.split()[0].partition(".")
    return int(whole) * 10 ** places + int(fraction.ljust(places, "0")[:places] or 0)


def offset_seconds(text):
    """A local time offset of sectab's ("+01:30", signed by the polarity) as tshark gives it: seconds,
    without the sign, which tshark shows apart (polarity)."""
    hours, _, minutes = text.lstrip("+-").partition(":")
    return int(hours) * 3600 + int(minutes) * 60


# tag -> its Fields. tshark 4.0 shows the whole third byte of a video_stream_descriptor as
# chroma_format (0x7f for chroma_format 1 with the frame_rate_extension_flag and reserved bits set),
# so chroma_format is not compared; it dissects an ISO_639_language_descriptor as one string of
# length-1 bytes and one audio_type, so only a descriptor of one language is compared, and a local
# time offset descriptor region by region (see tshark_fields).
TSHARK_FIELDS = {
    0x02: [Field("mpeg_descr.video_stream.multiple_frame_rate_flag", "multiple_frame_rate"),
           Field("mpeg_descr.video_stream.frame_rate_code", "frame_rate_code"),
           Field("mpeg_descr.video_stream.mpeg1_only_flag", "mpeg2", lambda v: 1 - v),
           Field("mpeg_descr.video_stream.constrained_parameter_flag", "constrained_parameter"),
           Field("mpeg_descr.video_stream.still_picture_flag", "still_picture"),
           Field("mpeg_descr.video_stream.profile_level_ind", "profile_level_indication"),
           Field("mpeg_descr.video_stream.frame_rate_extension_flag", "frame_rate_extension")],
    0x03: [Field("mpeg_descr.audio_stream.free_format_flag", "free_format"),
           Field("mpeg_descr.audio_stream.id", "id"),
           Field("mpeg_descr.audio_stream.layer", "layer")],
    0x05: [Field("mpeg_descr.registration.format_identifier", "format_identifier")],
    0x06: [Field("mpeg_descr.data_stream_alignment.alignment", "alignment_type")],
    0x09: [Field("mpeg_descr.ca.sys_id", "ca_system_id"),
           Field("mpeg_descr.ca.pid", "ca_pid")],
    0x0B: [Field("mpeg_descr.sys_clk.external_clk_ref_ind", "external_clock_ref"),
           Field("mpeg_descr.sys_clk.accuracy_integer", "clock_accuracy_integer"),
           Field("mpeg_descr.sys_clk.accuracy_exponent", "clock_accuracy_exponent")],
    0x0E: [Field("mpeg_descr.max_bitrate.rate", "max_bitrate")],
    # tshark gives the satellite roll_off only for DVB-S2 (modulation_system 1), and the terrestrial
    # centre_frequency in Hz, multiplied by 10 in 32 bits: above 429496729 units of 10 Hz (test-184.ts
    # sends 0xFFFFFFFF) it wraps.
    0x43: [Field("mpeg_descr.sat_delivery.freq", "frequency", decimal, decimal),
           Field("mpeg_descr.sat_delivery.orbital_pos", "orbital_position", decimal, decimal),
           Field("mpeg_descr.sat_delivery.west_east_flag", "west_east_flag"),
           Field("mpeg_descr.sat_delivery.polarization", "polarization"),
           Field("mpeg_descr.sat_delivery.roll_off", "roll_off", when=lambda d: d["modulation_system"] == 1),
           Field("mpeg_descr.sat_delivery.modulation_system", "modulation_system"),
           Field("mpeg_descr.sat_delivery.modulation_type", "modulation_type"),
           Field("mpeg_descr.sat_delivery.symbol_rate", "symbol_rate", decimal, decimal),
           Field("mpeg_descr.sat_delivery.fec_inner", "fec_inner")],
    0x44: [Field("mpeg_descr.cable_delivery.freq", "frequency", decimal, decimal),
           Field("mpeg_descr.cable_delivery.fec_outer", "fec_outer"),
           Field("mpeg_descr.cable_delivery.modulation", "modulation"),
           Field("mpeg_descr.cable_delivery.sym_rate", "symbol_rate", decimal, decimal),
           Field("mpeg_descr.cable_delivery.fec_inner", "fec_inner")],
    0x5A: [Field("mpeg_descr.terr_delivery.centre_freq", "centre_frequency", lambda v: units_of(v, 5) * 10 & 0xFFFFFFFF),
           *[Field("mpeg_descr.terr_delivery." + t, k) for t, k in (
               ("bandwidth", "bandwidth"), ("priority", "priority"), ("time_slicing_ind", "time_slice_indicator"),
               ("mpe_fec_ind", "mpe_fec_indicator"), ("constellation", "constellation"),
               ("hierarchy_information", "hierarchy_information"), ("code_rate_hp_stream", "code_rate_hp_stream"),
               ("code_rate_lp_stream", "code_rate_lp_stream"), ("guard_interval", "guard_interval"),
               ("transmission_mode", "transmission_mode"), ("other_freq_flag", "other_frequency_flag"))]],
}


# tshark repeats these fields of a local time offset descriptor for each of its regions: offsets in
# seconds without their sign (polarity).
LOCAL_TIME_OFFSET = "mpeg_descr.local_time_offset."
LOCAL_TIME_OFFSET_FIELDS = ("country_code", "region_id", "polarity", "offset", "time_of_change", "next_time_offset")


def tshark_fields(tag, length, node):
    """The compared fields of one descriptor in tshark's tree, by tshark field name (None: none)."""
    if tag == 0x0A:
        if length != 4:
            return None
        code, kind = node.get("mpeg_descr.lang.code"), node.get("mpeg_descr.lang.type")
        return None if code is None else {"mpeg_descr.lang.code": code, "mpeg_descr.lang.type": number(kind)}
    if tag == 0x58:
        columns = [node.all(LOCAL_TIME_OFFSET + k) for k in LOCAL_TIME_OFFSET_FIELDS]
        return {"regions": [[code, number(region), number(polarity), round(float(offset)), tshark_time(change),
                             round(float(following))]
                            for code, region, polarity, offset, change, following in zip(*columns)]}
    out = {f.tshark: f.parse(node.get(f.tshark)) for f in TSHARK_FIELDS.get(tag, []) if node.get(f.tshark) is not None}
    return out or None


def sectab_tshark_fields(d):
    """The fields of sectab's decode that tshark_fields gives for the same descriptor."""
    decoded, tag = d.get("decoded"), d["tag"]
    if decoded is None:
        return None
    if tag == 0x0A:
        if d["length"] != 4:
            return None
        c = decoded["code"][0]
        return {"mpeg_descr.lang.code": c["iso_639_code"], "mpeg_descr.lang.type": c["audio_type"]}
    if tag == 0x58:
        return {"regions": [[e["country_code"], e["country_region_id"], e["local_time_offset_polarity"],
                             offset_seconds(e["local_time_offset"]), e["time_of_change"],
                             offset_seconds(e["next_time_offset"])] for e in decoded["local_time_offset"]]}
    out = {f.tshark: f.conv(decoded[f.key]) for f in TSHARK_FIELDS.get(tag, [])
           if f.key in decoded and (f.when is None or f.when(decoded))}
    return out or None


def tshark_loop(section, tree, prefix):
    """(tag, length, body, node) of the descriptors that are direct children of a tshark tree (one
    descriptor loop), in order; prefix names their tag and length fields."""
    out = []
    for _, node in tree:
        if not isinstance(node, Pairs) or node.get(prefix + ".tag") is None:
            continue
        tag = number(node.get(prefix + ".tag"))
        length = number(node.get(prefix + ".len", node.get(prefix + ".length")))
        out.append((tag, length, section.field_bytes(node.get(prefix + ".tag_raw"), skip=2, length=length), node))
    return out


def tshark_descriptors(section, tree):
    return [{"tag": tag, "length": length, "data": body.hex(), "fields": tshark_fields(tag, length, node)}
            for tag, length, body, node in tshark_loop(section, tree, "mpeg_descr")]


def sectab_tshark_descriptors(descriptors):
    return [{"tag": d["tag"], "length": d["length"], "data": d["data"], "fields": sectab_tshark_fields(d)}
            for d in descriptors]


# ---- splice descriptors -------------------------------------------------------------------------

# The splice descriptors of a splice_information_section (SCTE 35, 10.2) have tags of their own:
# 0x02 is a segmentation descriptor there, not a video stream descriptor. sectab has no codec for
# them, so a view holds the tag and the body, and `decoded` is None: the dump must not decode them
# with the codec of an MPEG-2 or DVB descriptor of the same tag.
SPLICE_DESCRIPTOR_TAGS = {
    "splice_avail_descriptor": 0x00, "splice_DTMF_descriptor": 0x01, "splice_segmentation_descriptor": 0x02,
    "splice_time_descriptor": 0x03, "splice_audio_descriptor": 0x04,
}


def splice_view(tag, body, decoded=None):
    return {"tag": tag, "length": len(body), "data": body.hex(), "decoded": decoded}


def tshark_splice_descriptors(section, tree):
    return [splice_view(tag, body) for tag, _, body, _ in tshark_loop(section, tree, "scte35.splice_descriptor")]


def reference_splice_descriptors(nodes, wire, where):
    named = reference_descriptor_nodes(nodes)
    tags = [SPLICE_DESCRIPTOR_TAGS.get(n["#name"], n.get("tag")) for n in named]
    if None in tags:
        raise ValueError(f"{where}: the reference names a splice descriptor that this comparison does not know: "
                         f"{[n['#name'] for n in named]}")
    if tags != [t for t, _ in wire]:
        raise ValueError(f"{where}: the reference names splice descriptors of tags {[hex(t) for t in tags]}, "
                         f"its section bytes hold {[hex(t) for t, _ in wire]}")
    return [splice_view(tag, body) for tag, body in wire]


def sectab_splice_descriptors(descriptors):
    return [splice_view(d["tag"], bytes.fromhex(d["data"]), d.get("decoded")) for d in descriptors]


# ---- the reference decode ---------------------------------------------------------------------

# The reference's descriptor names in the tables of the streams, and their tags. A name that
# is missing here fails the comparison, so that a new one is looked at.
REFERENCE_TAGS = {
    "video_stream_descriptor": 0x02, "audio_stream_descriptor": 0x03, "hierarchy_descriptor": 0x04,
    "registration_descriptor": 0x05, "data_stream_alignment_descriptor": 0x06,
    "target_background_grid_descriptor": 0x07, "video_window_descriptor": 0x08, "CA_descriptor": 0x09,
    "ISO_639_language_descriptor": 0x0A, "system_clock_descriptor": 0x0B,
    "multiplex_buffer_utilization_descriptor": 0x0C, "copyright_descriptor": 0x0D,
    "maximum_bitrate_descriptor": 0x0E, "private_data_indicator_descriptor": 0x0F,
    "carousel_identifier_descriptor": 0x13, "association_tag_descriptor": 0x14,
    "VBI_data_descriptor": 0x45, "VBI_teletext_descriptor": 0x46, "stream_identifier_descriptor": 0x52,
    "teletext_descriptor": 0x56, "subtitling_descriptor": 0x59, "data_broadcast_id_descriptor": 0x66,
    "application_signalling_descriptor": 0x6F, "T2MI_descriptor": 0x7F, "cue_identifier_descriptor": 0x8A,
    # in the SDTs and EITs
    "DVB_stuffing_descriptor": 0x42, "bouquet_name_descriptor": 0x47, "service_descriptor": 0x48,
    "short_event_descriptor": 0x4D, "extended_event_descriptor": 0x4E, "time_shifted_event_descriptor": 0x4F,
    "component_descriptor": 0x50, "content_descriptor": 0x54, "parental_rating_descriptor": 0x55,
    "private_data_specifier_descriptor": 0x5F, "PDC_descriptor": 0x69,
    # in the NITs, BATs and TOTs; both logical channel descriptors are private ones of tag 0x83
    "network_name_descriptor": 0x40, "service_list_descriptor": 0x41, "satellite_delivery_system_descriptor": 0x43,
    "cable_delivery_system_descriptor": 0x44, "local_time_offset_descriptor": 0x58,
    "terrestrial_delivery_system_descriptor": 0x5A, "system_management_descriptor": 0xFE,
    "australia_logical_channel_descriptor": 0x83, "eacem_logical_channel_number_descriptor": 0x83,
    # ARIB (ISDB) descriptors
    "digital_copy_control_descriptor": 0xC1, "video_decode_control_descriptor": 0xC8,
    "content_availability_descriptor": 0xDE, "data_component_descriptor": 0xFD,
}


def reference_tag(node):
    name = node["#name"]
    if name == "generic_descriptor":
        return node["tag"]
    if name not in REFERENCE_TAGS:
        raise ValueError(f"the reference names a descriptor that this comparison does not know: {name}")
    return REFERENCE_TAGS[name]


def reference_descriptor_nodes(nodes):
    return [n for n in nodes if isinstance(n, dict) and n.get("#name", "").endswith("_descriptor")]


def reference_children_of(node, name):
    return [n for n in node.get("#nodes", []) if isinstance(n, dict) and n.get("#name") == name]


def reference_bytes(node, child):
    """The bytes of a child element written as hexadecimal text (absent: none)."""
    for n in node.get("#nodes", []):
        if isinstance(n, dict) and n.get("#name") == child:
            return bytes.fromhex("".join(x for x in n.get("#nodes", []) if isinstance(x, str)))
    return b""


def trailing(node, child, length_key, bytes_key):
    data = reference_bytes(node, child)
    return {length_key: len(data), bytes_key: data.hex()}


def bitrate(bits_per_second):
    # The reference gives bits/s; the descriptor (and sectab) counts units of 50 bytes/s.
    units, rest = divmod(bits_per_second, 400)
    return units if rest == 0 else bits_per_second / 400


# Reference name -> its fields in sectab's "decoded" form. The reference reads the 4-byte form of the
# multiplex_buffer_utilization_descriptor and names the 3-byte one generic_descriptor, so tag 0x0c
# has no entry. sectab does not show the audio_stream_descriptor's variable_rate_audio_indicator.
REFERENCE_FIELDS = {
    "video_stream_descriptor": lambda r: {
        "multiple_frame_rate": int(r["multiple_frame_rate"]), "frame_rate_code": r["frame_rate_code"],
        "mpeg2": 0 if r["mpeg_1_only"] else 1, "constrained_parameter": int(r["constrained_parameter"]),
        "still_picture": int(r["still_picture"]),
        **({} if r["mpeg_1_only"] else {"profile_level_indication": r["profile_and_level_indication"],
                                         "chroma_format": r["chroma_format"],
                                         "frame_rate_extension": int(r["frame_rate_extension"])})},
    "audio_stream_descriptor": lambda r: {"free_format": int(r["free_format"]), "id": r["id"], "layer": r["layer"]},
    "hierarchy_descriptor": lambda r: {
        "h_type": r["hierarchy_type"], "h_layer_index": r["hierarchy_layer_index"],
        "h_embedded_layer": r["hierarchy_embedded_layer_index"], "h_priority": r["hierarchy_channel"]},
    "registration_descriptor": lambda r: {
        "format_identifier": r["format_identifier"],
        **trailing(r, "additional_identification_info", "additional_length", "additional_info")},
    "data_stream_alignment_descriptor": lambda r: {"alignment_type": r["alignment_type"]},
    "target_background_grid_descriptor": lambda r: {
        "horizontal_size": r["horizontal_size"], "vertical_size": r["vertical_size"],
        "pel_aspect_ratio": r["aspect_ratio_information"]},
    "video_window_descriptor": lambda r: {
        "horizontal_offset": r["horizontal_offset"], "vertical_offset": r["vertical_offset"],
        "window_priority": r["window_priority"]},
    "CA_descriptor": lambda r: {
        "ca_system_id": r["ca_system_id"], "ca_pid": r["ca_pid"],
        **trailing(r, "private_data", "private_length", "private_data")},
    "ISO_639_language_descriptor": lambda r: {
        "code_count": len(langs := [n for n in r.get("#nodes", []) if isinstance(n, dict) and n.get("#name") == "language"]),
        "code": [{"iso_639_code": n["code"], "audio_type": n["audio_type"]} for n in langs]},
    "system_clock_descriptor": lambda r: {
        "external_clock_ref": int(r["external_clock_reference"]), "clock_accuracy_integer": r["clock_accuracy_integer"],
        "clock_accuracy_exponent": r["clock_accuracy_exponent"]},
    "copyright_descriptor": lambda r: {
        "copyright_identifier": r["copyright_identifier"],
        **trailing(r, "additional_copyright_info", "additional_length", "additional_info")},
    "maximum_bitrate_descriptor": lambda r: {"max_bitrate": bitrate(r["maximum_bitrate"])},
    "private_data_indicator_descriptor": lambda r: {"private_data": r["private_data_indicator"]},
}


# ---- the DVB delivery system, component, time and identification descriptors in the reference --

# The reference names the code values of ETSI EN 300 468 (6.2.13: tables 34 to 46) and of
# ANSI/SCTE 35 (8.2, cue_stream_type); a value it has no name for it gives as a number ("0x05").
FEC_INNER = {"undefined": 0, "1/2": 1, "2/3": 2, "3/4": 3, "5/6": 4, "7/8": 5, "8/9": 6, "3/5": 7, "4/5": 8,
             "9/10": 9, "none": 15}
CODES = {
    "west_east_flag": {"west": 0, "east": 1},
    "polarization": {"horizontal": 0, "vertical": 1, "left": 2, "right": 3},
    "roll_off": {"0.35": 0, "0.25": 1, "0.20": 2},
    "modulation_system": {"DVB-S": 0, "DVB-S2": 1},
    "modulation_type": {"auto": 0, "QPSK": 1, "8PSK": 2, "16-QAM": 3},
    "fec_inner": FEC_INNER,
    "fec_outer": {"undefined": 0, "none": 1, "RS": 2},
    "modulation": {"undefined": 0, "16-QAM": 1, "32-QAM": 2, "64-QAM": 3, "128-QAM": 4, "256-QAM": 5},
    "bandwidth": {"8MHz": 0, "7MHz": 1, "6MHz": 2, "5MHz": 3},
    "priority": {"LP": 0, "HP": 1},
    "constellation": {"QPSK": 0, "16-QAM": 1, "64-QAM": 2},
    "code_rate_hp_stream": {"1/2": 0, "2/3": 1, "3/4": 2, "5/6": 3, "7/8": 4},
    "code_rate_lp_stream": {"1/2": 0, "2/3": 1, "3/4": 2, "5/6": 3, "7/8": 4},
    "guard_interval": {"1/32": 0, "1/16": 1, "1/8": 2, "1/4": 3},
    "transmission_mode": {"2k": 0, "8k": 1, "4k": 2},
    "cue_stream_type": {"insert_null_schedule": 0, "all": 1, "segmentation": 2, "tiered_splicing": 3,
                        "tiered_segmentation": 4},
}


def code(r, key):
    value = r[key]
    if isinstance(value, int):
        return value
    if value.startswith("0x"):
        return int(value, 16)
    if value not in CODES[key]:
        raise ValueError(f"the reference names a {key} that this comparison does not know: {value}")
    return CODES[key][value]


def codes(r, *keys):
    return {k: code(r, k) for k in keys}


def decimal_text(units, places, unit):
    """A count of the last decimal place as sectab writes it: "11.77800 GHz"."""
    return f"{units // 10 ** places}.{units % 10 ** places:0{places}d} {unit}"


def reference_units(text, per_unit):
    """A frequency or rate of the reference ("11,778,000,000", in Hz or symbol/s) in units of per_unit."""
    value = int(text.replace(",", ""))
    if value % per_unit:
        raise ValueError(f"the reference's {text} is not a whole number of units of {per_unit}")
    return value // per_unit


def terrestrial_frequency(text):
    """The reference writes a centre_frequency of 0xFFFFFFFF (test-184.ts) as 0."""
    units = reference_units(text, 10)
    return OneOf([decimal_text(u, 5, "MHz") for u in ([0, 0xFFFFFFFF] if units == 0 else [units])])


def signed_offset(minutes, negative):
    return f"{'-' if negative else '+'}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def local_time_regions(r):
    """The regions of a local time offset descriptor; the reference signs both offsets by the
    polarity, which is therefore not known when both are 0 (either sign is then sectab's)."""
    out = []
    for n in reference_children_of(r, "region"):
        offset, following = n["local_time_offset"], n["next_time_offset"]
        if offset or following:
            polarity = 1 if offset < 0 or following < 0 else 0
            texts = {"local_time_offset_polarity": polarity, "local_time_offset": signed_offset(offset, polarity),
                     "next_time_offset": signed_offset(following, polarity)}
        else:
            texts = {"local_time_offset_polarity": NOT_COMPARED, "local_time_offset": NOT_COMPARED,
                     "next_time_offset": NOT_COMPARED}
        out.append({"country_code": n["country_code"], "country_region_id": n["country_region_id"], **texts,
                    "time_of_change": n["time_of_change"]})
    return out


def teletext_pages(r):
    """The reference gives a page as magazine and page number in three decimal digits (888 is
    magazine 0, page 0x88)."""
    return [{"iso6392_language_code": n["language_code"], "teletext_type": n["teletext_type"],
             "teletext_magazine_number": n["page_number"] // 100 % 8,
             "teletext_page_number": (n["page_number"] // 10 % 10) << 4 | n["page_number"] % 10}
            for n in reference_children_of(r, "teletext")]


def vbi_services(r):
    """Line entries exist for the data services 1 to 7; of the others the reference shows no lines."""
    out = []
    for n in reference_children_of(r, "service"):
        fields = [{"parity": int(f["field_parity"]), "line_offset": f["line_offset"]}
                  for f in reference_children_of(n, "field")]
        lined = 1 <= n["data_service_id"] <= 7
        out.append({"data_service_id": n["data_service_id"], "lines": len(fields) if lined else NOT_COMPARED,
                    "line": fields if lined else NOT_COMPARED})
    return out


def pdc_label(r):
    """programme_identification_label "MM-DD hh:mm"."""
    date, clock = r["programme_identification_label"].split()
    month, day = date.split("-")
    hour, minute = clock.split(":")
    return {"day": int(day), "month": int(month), "hour": int(hour), "minute": int(minute)}


REFERENCE_FIELDS.update({
    "satellite_delivery_system_descriptor": lambda r: {
        "frequency": decimal_text(reference_units(r["frequency"], 10_000), 5, "GHz"),
        "orbital_position": f"{r['orbital_position']} degrees",
        "symbol_rate": decimal_text(reference_units(r["symbol_rate"], 100), 4, "Msymbol/s"),
        # DVB-S has no roll_off: its bits are not named then.
        "roll_off": code(r, "roll_off") if "roll_off" in r else NOT_COMPARED,
        **codes(r, "west_east_flag", "polarization", "modulation_system", "modulation_type", "fec_inner")},
    "cable_delivery_system_descriptor": lambda r: {
        "frequency": decimal_text(reference_units(r["frequency"], 100), 4, "MHz"),
        "symbol_rate": decimal_text(reference_units(r["symbol_rate"], 100), 4, "Msymbol/s"),
        **codes(r, "modulation", "fec_inner", "fec_outer")},
    "terrestrial_delivery_system_descriptor": lambda r: {
        "centre_frequency": terrestrial_frequency(r["centre_frequency"]),
        "time_slice_indicator": int(r["no_time_slicing"]), "mpe_fec_indicator": int(r["no_mpe_fec"]),
        "hierarchy_information": r["hierarchy_information"], "other_frequency_flag": int(r["other_frequency"]),
        **codes(r, "bandwidth", "priority", "constellation", "code_rate_hp_stream", "code_rate_lp_stream",
                "guard_interval", "transmission_mode")},
    "local_time_offset_descriptor": lambda r: {
        "local_time_offsets_number": len(regions := local_time_regions(r)), "local_time_offset": regions},
    "teletext_descriptor": lambda r: {"pages_number": len(pages := teletext_pages(r)), "pages": pages},
    "VBI_teletext_descriptor": lambda r: {"pages_number": len(pages := teletext_pages(r)), "pages": pages},
    "VBI_data_descriptor": lambda r: {"services_number": len(services := vbi_services(r)), "services": services},
    "subtitling_descriptor": lambda r: {
        "subtitles_number": len(subs := reference_children_of(r, "subtitling")),
        "subtitle": [{"iso6392_language_code": n["language_code"], "subtitling_type": n["subtitling_type"],
                      "composition_page_id": n["composition_page_id"], "ancillary_page_id": n["ancillary_page_id"]}
                     for n in subs]},
    "PDC_descriptor": pdc_label,
    "cue_identifier_descriptor": lambda r: codes(r, "cue_stream_type"),
})


def walk_loop(data, where):
    """(tag, body) of every descriptor of a loop's bytes; a descriptor running past the loop is an error."""
    out, i = [], 0
    while i + 2 <= len(data):
        tag, length = data[i], data[i + 1]
        if i + 2 + length > len(data):
            raise ValueError(f"{where}: the descriptor at byte {i} of a loop of {len(data)} runs past it")
        out.append((tag, data[i + 2:i + 2 + length]))
        i += 2 + length
    return out


def reference_descriptors(nodes, wire, where):
    """The views of the descriptors that the reference names in nodes, with their bodies from
    wire, the (tag, body) list of the same loop cut from the section bytes."""
    named = reference_descriptor_nodes(nodes)
    tags = [reference_tag(n) for n in named]
    if tags != [t for t, _ in wire]:
        raise ValueError(f"{where}: the reference names descriptors of tags {[hex(t) for t in tags]}, "
                         f"its section bytes hold {[hex(t) for t, _ in wire]}")
    out = []
    for node, (tag, body) in zip(named, wire):
        view = {"tag": tag, "data": body.hex(), "decodable": None, "fields": None}
        if tag in CODEC_TAGS:
            view["decodable"] = body_is_valid(tag, body)
            fields = REFERENCE_FIELDS.get(node["#name"])
            view["fields"] = fields(node) if view["decodable"] and fields is not None else NOT_COMPARED
        out.append(view)
    return out


def without_names(value):
    """sectab's decoded fields without the names it gives coded values, which the reference does
    not give: the key of a number with "_name" appended (service_name, of no number, stays)."""
    if isinstance(value, dict):
        return {k: without_names(v) for k, v in value.items()
                if not (k.endswith("_name") and isinstance(value.get(k[:-len("_name")]), int))}
    if isinstance(value, list):
        return [without_names(v) for v in value]
    return value


def sectab_reference_descriptors(descriptors):
    out = []
    for d in descriptors:
        view = {"tag": d["tag"], "data": d["data"], "decodable": None, "fields": without_names(d.get("decoded"))}
        if d["tag"] in CODEC_TAGS:
            view["decodable"] = "decoded" in d
        out.append(view)
    return out
