"""Descriptors reduced to plain values, as tshark, the reference decode and sectab's JSON show them.

Every view of a descriptor holds its tag and body bytes. On top of that:

- With tshark: the length byte and the fields that both tshark and sectab decode (tshark_fields).
  tshark dissects the known descriptors into fields and writes no body for them, so the body is cut
  out of the section bytes at the offset tshark gives for the tag (tshark runs with -x).
- With the reference: whether the body is valid by the rule of sectab's descriptor codecs (the
  MPEG-2 tags 0x02-0x0f and the DVB service and event descriptors), which is exactly when sectab
  must have decoded it, and the decoded fields in sectab's names, converted from the reference's
  where this file knows how (the texts of the DVB descriptors are compared by the unit tests). The reference names each descriptor and gives
  the section bytes in its metadata node, so the tags come from the names (checked against those
  bytes) and the bodies from the bytes.
"""

from tshark_reader import Pairs, number

# Tags of the descriptors that sectab decodes: the MPEG-2 ones (ISO/IEC 13818-1, 2.6.2 to 2.6.29) and
# the DVB service and event descriptors (ETSI EN 300 468: stuffing, bouquet name, service, short and
# extended event, stream identifier, parental rating).
DVB_SERVICE_EVENT_TAGS = {0x42, 0x47, 0x48, 0x4D, 0x4E, 0x52, 0x55}
CODEC_TAGS = set(range(0x02, 0x10)) | DVB_SERVICE_EVENT_TAGS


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


def body_is_valid(tag, body):
    """Whether a body of one of CODEC_TAGS is what its codec reads, by its length and, for the
    event descriptors, the lengths inside it."""
    n = len(body)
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


# ---- tshark ------------------------------------------------------------------------------------

def same(v):
    return v


# tag -> (tshark field, sectab "decoded" key, sectab value -> tshark's meaning). tshark 4.0 shows the
# whole third byte of a video_stream_descriptor as chroma_format (0x7f for chroma_format 1 with the
# frame_rate_extension_flag and reserved bits set), so chroma_format is not compared; it dissects an
# ISO_639_language_descriptor as one string of length-1 bytes and one audio_type, so only a
# descriptor of one language is compared (see tshark_fields).
TSHARK_FIELDS = {
    0x02: [("mpeg_descr.video_stream.multiple_frame_rate_flag", "multiple_frame_rate", same),
           ("mpeg_descr.video_stream.frame_rate_code", "frame_rate_code", same),
           ("mpeg_descr.video_stream.mpeg1_only_flag", "mpeg2", lambda v: 1 - v),
           ("mpeg_descr.video_stream.constrained_parameter_flag", "constrained_parameter", same),
           ("mpeg_descr.video_stream.still_picture_flag", "still_picture", same),
           ("mpeg_descr.video_stream.profile_level_ind", "profile_level_indication", same),
           ("mpeg_descr.video_stream.frame_rate_extension_flag", "frame_rate_extension", same)],
    0x03: [("mpeg_descr.audio_stream.free_format_flag", "free_format", same),
           ("mpeg_descr.audio_stream.id", "id", same),
           ("mpeg_descr.audio_stream.layer", "layer", same)],
    0x05: [("mpeg_descr.registration.format_identifier", "format_identifier", same)],
    0x06: [("mpeg_descr.data_stream_alignment.alignment", "alignment_type", same)],
    0x09: [("mpeg_descr.ca.sys_id", "ca_system_id", same),
           ("mpeg_descr.ca.pid", "ca_pid", same)],
    0x0B: [("mpeg_descr.sys_clk.external_clk_ref_ind", "external_clock_ref", same),
           ("mpeg_descr.sys_clk.accuracy_integer", "clock_accuracy_integer", same),
           ("mpeg_descr.sys_clk.accuracy_exponent", "clock_accuracy_exponent", same)],
    0x0E: [("mpeg_descr.max_bitrate.rate", "max_bitrate", same)],
}


def tshark_fields(tag, length, node):
    """The compared fields of one descriptor in tshark's tree, by tshark field name (None: none)."""
    if tag == 0x0A:
        if length != 4:
            return None
        code, kind = node.get("mpeg_descr.lang.code"), node.get("mpeg_descr.lang.type")
        return None if code is None else {"mpeg_descr.lang.code": code, "mpeg_descr.lang.type": number(kind)}
    out = {name: number(node.get(name)) for name, _, _ in TSHARK_FIELDS.get(tag, []) if node.get(name) is not None}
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
    out = {name: conv(decoded[key]) for name, key, conv in TSHARK_FIELDS.get(tag, []) if key in decoded}
    return out or None


def tshark_descriptors(section, tree):
    """The descriptors that are direct children of a tshark tree (one descriptor loop), in order."""
    out = []
    for _, node in tree:
        if not isinstance(node, Pairs) or node.get("mpeg_descr.tag") is None:
            continue
        tag, length = number(node.get("mpeg_descr.tag")), number(node.get("mpeg_descr.len"))
        body = section.field_bytes(node.get("mpeg_descr.tag_raw"), skip=2, length=length)
        out.append({"tag": tag, "length": length, "data": body.hex(), "fields": tshark_fields(tag, length, node)})
    return out


def sectab_tshark_descriptors(descriptors):
    return [{"tag": d["tag"], "length": d["length"], "data": d["data"], "fields": sectab_tshark_fields(d)}
            for d in descriptors]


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


def sectab_reference_descriptors(descriptors):
    out = []
    for d in descriptors:
        view = {"tag": d["tag"], "data": d["data"], "decodable": None, "fields": d.get("decoded")}
        if d["tag"] in CODEC_TAGS:
            view["decodable"] = "decoded" in d
        out.append(view)
    return out
