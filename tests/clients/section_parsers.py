"""Tables that sectab builds are read by the section parsers of GStreamer's MPEG-TS library and of
libdvbv5 with the content that `sectab dump --json` gives them.

For each stream under test (see clients_common.py) the client program (gst_tables.c or
dvbv5_tables.c) parses every section of the types it knows; each of those must parse (and pass its CRC_32 check:
GStreamer's getters test it, and dvbv5_tables.c tests it with libdvbv5's dvb_crc32 as libdvbv5's
own section reader does, its table parsers leaving that to the reader), and the
table versions assembled from them must be those of `sectab dump --json` of the same stream, field
for field and in the same order: ids, versions, programs and streams, services, events with their
start times and durations, transport streams, the splice information header, and every descriptor
with its tag, length and bytes.

What a parser does not expose, reads wrongly or refuses is left out, on both sides, by the rules
below, each with its reason; nothing else is.
"""

import sys

import clients_common as cc
import descriptor_views as dv
import oracle_common as oc

class GStreamer(cc.Client):
    def __init__(self):
        super().__init__("gstreamer", ["pat", "pmt", "cat", "sdt", "nit", "bat", "eit", "tdt", "tot", "sis"])

    # GstMpegtsSCTESIT has no member for protocol_version, and GStreamer 1.22
    # reads encryption_algorithm from the low 6 bits of byte 4 (the low bit holds the top bit of
    # pts_adjustment), not from bits 6 to 1.
    def hidden(self, name):
        return ("protocol_version", "encryption_algorithm") if name == "sis" else ()

    def set_apart(self, name, view):
        # GStreamer types a section by table_id and PID: an EIT section on another PID than 0x0012
        # is not typed as an EIT (test-030.ts carries EITs on PID 0x0112 too).
        if name == "eit" and view["pid"] != 0x0012:
            return "an EIT on another PID than 0x0012, which GStreamer does not type as an EIT"
        return None


def pmt_descriptors(section):
    """(tag, length) of every descriptor of a PMT section, program_info and ES_info loops alike."""
    end, info = len(section) - 4, ((section[10] & 0x0F) << 8) | section[11]
    loops, at = [section[12:12 + info]], 12 + info
    while at + 5 <= end:
        n = ((section[at + 3] & 0x0F) << 8) | section[at + 4]
        loops.append(section[at + 5:at + 5 + n])
        at += 5 + n
    return [(t, len(body)) for loop in loops for t, body in dv.walk_loop(loop, "PMT section")]


def view_descriptors(view):
    """(tag, length) of every descriptor of a PMT view."""
    return [(d["tag"], d["length"]) for loop in [view["descriptors"]] + [e["descriptors"] for e in view["es"]]
            for d in loop]


# Descriptors that libdvbv5 1.22 cannot take in a PMT: an ISO 639 language descriptor of more than
# one language (its parser wants exactly 4 bytes and fails the whole table), and a registration
# descriptor with additional_identification_info (its parser copies the body over the pointer that
# follows format_identifier, past the end of its structure, and the table's release frees that
# pointer: dvbv5_tables.c does not hand such a section over).
def dvbv5_pmt_limit(descriptors):
    for tag, length in descriptors:
        if tag == 0x0A and length != 4:
            return "a PMT with an ISO 639 language descriptor of more than one language, which libdvbv5 refuses"
        if tag == 0x05 and length > 4:
            return ("a PMT with a registration descriptor longer than 4 bytes, which libdvbv5 parses past "
                    "the end of its structure")
    return None


class Dvbv5(cc.Client):
    # libdvbv5 parses no BAT, TDT, TOT or splice information section. It parses the descriptors it
    # knows into structures without their bytes: for those the comparison has tag and length (the
    # program lists their tags in its first line).
    def __init__(self):
        super().__init__("dvbv5", ["pat", "pmt", "cat", "sdt", "nit", "eit"])

    def set_apart(self, name, view):
        return dvbv5_pmt_limit(view_descriptors(view)) if name == "pmt" else None

    def refusal(self, line):
        if line["table"] != "pmt":
            return None
        return dvbv5_pmt_limit(pmt_descriptors(bytes.fromhex(line["section"])))


CLIENTS = {c.name: c for c in (GStreamer(), Dvbv5())}


def arguments(p):
    cc.streams_argument(p)
    cc.program_argument(p)
    p.add_argument("--client", required=True, choices=sorted(CLIENTS))


def main():
    args = oc.parse_args(__doc__, arguments)

    def body():
        program = cc.client_program(args)
        streams = cc.streams_under_test(args.streams)
        return cc.compare_client(CLIENTS[args.client], program, args.sectab, streams)

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
