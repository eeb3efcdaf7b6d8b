#!/usr/bin/python3
"""Writes the seed corpus of the state fuzzer: saved states of every schema version, states with
missing, unknown and out-of-range entries, and broken envelopes (truncated, wrong magic, bad
lengths, not XML, wrong root), and a state filled with empty children to one byte beyond the size
limit, which mutations that shorten it turn into large states on both sides of the limit. With
--check it only compares the committed corpus with what it would write, and fails if they differ."""

import pathlib
import struct
import sys

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus" / "state"
MAGIC = 0x21324356  # "VC2!"
SIZE_LIMIT = 64 * 1024  # the largest blob the processor reads (maximumStateBytes)

CUSTOM = [("mode", "2.0"), ("drive", "61.25"), ("follow", "40.0"), ("mix", "75.5"),
          ("output", "-6.5"), ("bypass", "1.0"), ("aType", "1.0"), ("cSens", "2.0")]


def xml(root_attributes, params, extra=""):
    children = "".join(f'<PARAM id="{i}" value="{v}"/>' for i, v in params)
    return f'<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS{root_attributes}>{children}{extra}</PARAMETERS>'


def envelope(text, length=None):
    body = text.encode("utf-8")
    return struct.pack("<II", MAGIC, len(body) if length is None else length) + body + b"\0"


def filled(blob_bytes):
    """A current state padded with empty children and spaces to blob_bytes in all."""
    fill = blob_bytes - len(envelope(xml(' schemaVersion="2"', CUSTOM)))
    return envelope(xml(' schemaVersion="2"', CUSTOM, "<A/>" * (fill // 4) + " " * (fill % 4)))


def seeds():
    current = envelope(xml(' schemaVersion="2"', CUSTOM))
    out_of_range = [("mode", "7"), ("drive", "250"), ("follow", "-3"), ("mix", "nan"),
                    ("output", "-inf"), ("bypass", "0.5"), ("aType", "1e300"), ("cSens", "")]
    yield "schema2", current
    yield "schema3", envelope(xml(' schemaVersion="3"', CUSTOM))
    yield "schema1", envelope(xml(' schemaVersion="1"', CUSTOM))
    yield "no_schema", envelope(xml("", CUSTOM))
    yield "schema_not_a_number", envelope(xml(' schemaVersion="two"', CUSTOM))
    yield "missing_cSens", envelope(xml(' schemaVersion="2"', CUSTOM[:-1]))
    yield "out_of_range_values", envelope(xml(' schemaVersion="2"', out_of_range))
    yield "unknown_id", envelope(xml(' schemaVersion="2"', CUSTOM, '<PARAM id="warp" value="3"/>'))
    yield "nested_children", envelope(xml(' schemaVersion="2"', CUSTOM, '<PARAM id="drive"><PARAM id="mix" value="1"/></PARAM>'))
    yield "entities_comments_layout", envelope(
        '<?xml version="1.0" encoding="UTF-8"?>\n<!-- saved -->\n<PARAMETERS schemaVersion=\'2\'>\n'
        '  <PARAM id="drive" value="&#54;&#x31;.25"/>\n  <PARAM id="x&lt;&gt;&amp;&quot;&apos;" value="1"/>\n'
        '</PARAMETERS>\n')
    yield "wrong_root", envelope('<STATE schemaVersion="2"><PARAM id="drive" value="0"/></STATE>')
    yield "not_xml", envelope("this is not xml <<<")
    yield "not_utf8", current[:-3] + b"\xe2\x82" + b"\0"
    yield "wrong_magic", b"VC2?" + current[4:]
    yield "length_zero", current[:4] + struct.pack("<I", 0) + current[8:]
    yield "length_top_bit", current[:4] + struct.pack("<I", 0x80000010) + current[8:]
    yield "length_beyond_data", current[:4] + struct.pack("<I", 0x7FFFFFF0) + current[8:]
    yield "empty", b""
    yield "filled_beyond_size_limit", filled(SIZE_LIMIT + 1)
    for cut in (4, 8, 9, 40, len(current) // 2, len(current) - 1):
        yield f"truncated_{cut}", current[:cut]


def main():
    check = "--check" in sys.argv[1:]
    wanted = dict(seeds())
    if check:
        present = {p.name: p.read_bytes() for p in CORPUS.glob("*")} if CORPUS.is_dir() else {}
        if present != wanted:
            stale = sorted(set(present) ^ set(wanted) | {k for k in wanted if present.get(k) != wanted[k]})
            print("state corpus differs from its generator: " + ", ".join(stale), file=sys.stderr)
            return 1
        return 0
    CORPUS.mkdir(parents=True, exist_ok=True)
    for old in CORPUS.glob("*"):
        old.unlink()
    for name, blob in wanted.items():
        (CORPUS / name).write_bytes(blob)
    return 0


if __name__ == "__main__":
    sys.exit(main())
