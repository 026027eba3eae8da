#!/usr/bin/env python3
"""Derives the test streams that no encoder here writes from real encoder output.

usage: derive.py OPERATION SOURCE DEST

Every operation touches only the named headers (or inserts whole start codes)
and leaves every other byte as it is. Operations:

  sde-nocolour    every sequence display extension rewritten without colour
                  description (colour_description 0, the three colour bytes gone)
  userdata-text   a text user data field (00 00 01 B2 + USER_TEXT) after every GOP header
  stuffing        zero bytes before start codes (see STUFFING)
  seqext-surplus  two surplus bytes (SURPLUS) after every 6-byte sequence extension
  fields          frame pictures turned into field pairs (header checks only)
  broken-link     broken_link set to 1 in every GOP header
  junk            quant matrix extension (id 3) after the first picture coding
                  extension, and start codes 0xB0, 0xB4, 0xB6 with short payloads
  no-gop          every GOP header removed
  userdata-stuffed  user data (USER_SHORT) after the first sequence extension,
                  followed by two zero bytes of stuffing
  late-seqhdr     LATE_FILL bytes of filler without any start code, then SOURCE
  picture-display a picture display extension (id 7) after every picture coding
                  extension, with the number of frame centre offsets its picture
                  needs and offsets that differ from picture to picture
"""
import sys

PREFIX = b"\x00\x00\x01"

# Text user data: printable ASCII plus bytes above 0x7F, never a zero byte.
USER_TEXT = b"Quodlify user data \x80\xe9\xff!"
USER_SHORT = b"QDL\x01\x7f"
SURPLUS = b"\x00\x00"
LATE_FILL = 1048576 + 4096


def split(data):
    """Returns the file as units: bytes before the first prefix, then one unit
    per start code (prefix included) up to the next prefix."""
    starts = []
    i = data.find(PREFIX)
    while i >= 0:
        starts.append(i)
        i = data.find(PREFIX, i + 3)
    if not starts:
        return [data]
    units = [data[:starts[0]]]
    for a, b in zip(starts, starts[1:] + [len(data)]):
        units.append(data[a:b])
    return units


def code(unit):
    return unit[3] if len(unit) > 3 and unit.startswith(PREFIX) else None


def ext_id(unit):
    return unit[4] >> 4 if code(unit) == 0xB5 and len(unit) > 4 else None


class Bits:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def get(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v


class Writer:
    def __init__(self):
        self.bits = []

    def put(self, n, v):
        self.bits += [(v >> (n - 1 - k)) & 1 for k in range(n)]

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[k:k + 8])), 2) for k in range(0, len(b), 8))


def sde_nocolour(units):
    out = []
    for u in units:
        if ext_id(u) == 2:
            r = Bits(u[4:])
            ident, fmt, colour = r.get(4), r.get(3), r.get(1)
            if colour:
                r.get(24)
            dh, marker, dv = r.get(14), r.get(1), r.get(14)
            w = Writer()
            w.put(4, ident); w.put(3, fmt); w.put(1, 0)
            w.put(14, dh); w.put(1, marker); w.put(14, dv)
            u = u[:4] + w.bytes()
        out.append(u)
    return out


def userdata_text(units):
    out = []
    for u in units:
        out.append(u)
        if code(u) == 0xB8:
            out.append(PREFIX + b"\xb2" + USER_TEXT)
    return out


# Zero bytes put in front of start codes: code -> count.
STUFFING = {"file start": 4, 0xB3: 2, 0xB5: 1, 0xB8: 3, 0x00: 5}


def stuffing(units):
    out = [b"\x00" * STUFFING["file start"] + units[0]]
    for u in units[1:]:
        c = code(u)
        if c == 0xB3 and len(out) == 1:
            out.append(u)  # the file-start zeros already stand before it
        else:
            out.append(b"\x00" * STUFFING.get(c, 0) + u)
    return out


def seqext_surplus(units):
    out = []
    for u in units:
        if ext_id(u) == 1:
            u = u[:10] + SURPLUS + u[10:]
        out.append(u)
    return out


def broken_link(units):
    out = []
    for u in units:
        if code(u) == 0xB8:
            u = bytearray(u)
            u[7] |= 0x20  # bit 26 after the start code: broken_link
            u = bytes(u)
        out.append(u)
    return out


def picture_header(tref, ptype, vbv_delay):
    w = Writer()
    w.put(10, tref); w.put(3, ptype); w.put(16, vbv_delay)
    if ptype in (2, 3):
        w.put(1, 0); w.put(3, 7)  # full_pel_forward_vector, forward_f_code
    if ptype == 3:
        w.put(1, 0); w.put(3, 7)  # full_pel_backward_vector, backward_f_code
    w.put(1, 0)  # extra_bit_picture
    return PREFIX + b"\x00" + w.bytes()


def coding_ext(pce, structure, fcodes=None):
    r = Bits(pce[4:])
    vals = [r.get(4) for _ in range(5)]  # id and the four f_codes
    if fcodes:
        vals[1:5] = fcodes
    dcp = (r.get(2), r.get(2))[0]
    rest = [r.get(1) for _ in range(10)]  # tff .. composite_display_flag
    w = Writer()
    for v in vals:
        w.put(4, v)
    w.put(2, dcp); w.put(2, structure)
    rest[0] = 0  # top_field_first is 0 in field pictures
    rest[1] = 0  # frame_pred_frame_dct is 0 in field pictures
    rest[6] = 0  # repeat_first_field
    rest[8] = 0  # progressive_frame
    for v in rest:
        w.put(1, v)
    body = w.bytes()
    return pce[:4] + body + pce[4 + len(body):]


def fields(units):
    """Each frame picture becomes two field pictures with the same temporal
    reference: the first field carries the upper half of the frame's slices,
    the second field the lower half renumbered from 1. The second field of an
    I frame is coded as P. Slice data is not re-coded: decoders will complain,
    header readers will not."""
    out, i = [], 0
    while i < len(units):
        u = units[i]
        if code(u) != 0x00:
            out.append(u)
            i += 1
            continue
        j = i + 1
        while j < len(units) and code(units[j]) is not None and (code(units[j]) in (0xB5, 0xB2) or 1 <= code(units[j]) <= 0xAF):
            j += 1
        pic = units[i:j]
        i = j
        r = Bits(u[4:])
        tref, ptype, vbv = r.get(10), r.get(3), r.get(16)
        pce = next(p for p in pic if ext_id(p) == 8)
        tff = (pce[7] >> 7) & 1
        others = [p for p in pic[1:] if code(p) in (0xB5, 0xB2) and p is not pce]
        slices = [p for p in pic if code(p) is not None and 1 <= code(p) <= 0xAF]
        rows = max(code(s) for s in slices)
        half = (rows + 1) // 2
        first = [s for s in slices if code(s) <= half]
        second = [s[:3] + bytes([code(s) - half]) + s[4:] for s in slices if code(s) > half]
        s1, s2 = (1, 2) if tff else (2, 1)
        out.append(picture_header(tref, ptype, vbv))
        out.append(coding_ext(pce, s1))
        out += others + first
        ptype2, fc2 = (2, [2, 2, 15, 15]) if ptype == 1 else (ptype, None)
        out.append(picture_header(tref, ptype2, vbv))
        out.append(coding_ext(pce, s2, fc2))
        out += second
    return out


def quant_matrix_ext():
    w = Writer()
    w.put(4, 3)
    w.put(1, 1)  # load_intra_quantiser_matrix
    for k in range(64):
        w.put(8, 8 + k // 2)
    w.put(1, 0); w.put(1, 0); w.put(1, 0)  # non-intra, chroma intra, chroma non-intra
    return PREFIX + b"\xb5" + w.bytes()


def junk(units):
    out, qm_done, seq = [], False, 0
    for u in units:
        if code(u) == 0xB3:
            seq += 1
            if seq == 2:
                out.append(PREFIX + b"\xb4\x12\x34")
        out.append(u)
        if ext_id(u) == 8 and not qm_done:
            out.append(quant_matrix_ext())
            qm_done = True
        if code(u) == 0xB8 and seq == 1:
            out.append(PREFIX + b"\xb0\xaa\xbb\xcc")
    out.append(PREFIX + b"\xb6\x55\x66")
    return out


def no_gop(units):
    return [u for u in units if code(u) != 0xB8]


def userdata_stuffed(units):
    out, done = [], False
    for u in units:
        out.append(u)
        if ext_id(u) == 1 and not done:
            out.append(PREFIX + b"\xb2" + USER_SHORT + b"\x00\x00")
            done = True
    return out


def frame_centre_offsets(progressive_sequence, structure, tff, rff):
    """number_of_frame_centre_offsets of a picture display extension."""
    if progressive_sequence:
        return 1 + rff + (rff and tff)
    if structure != 3:
        return 1
    return 2 + rff


def picture_display(units):
    out, prog_seq, n = [], 0, 0
    for u in units:
        out.append(u)
        if ext_id(u) == 1:
            prog_seq = (u[5] >> 3) & 1
        if ext_id(u) == 8:
            r = Bits(u[4:])
            r.get(4 + 16 + 2)
            structure, tff = r.get(2), r.get(1)
            r.get(5)  # frame_pred_frame_dct .. alternate_scan
            rff = r.get(1)
            w = Writer()
            w.put(4, 7)
            for i in range(frame_centre_offsets(prog_seq, structure, tff, rff)):
                # 1/16 pixel units, signed: -48..48 across, -32..0 down
                w.put(16, (16 * (n % 7) - 48 + 4 * i) & 0xFFFF); w.put(1, 1)
                w.put(16, -8 * (n % 5) - i & 0xFFFF); w.put(1, 1)
            out.append(PREFIX + b"\xb5" + w.bytes())
            n += 1
    return out


def late_seqhdr(data):
    fill, x = bytearray(LATE_FILL), 12345
    for k in range(LATE_FILL):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        fill[k] = (x >> 16) & 0xFF or 0xFF  # no zero byte, so no start-code prefix
    return bytes(fill) + data


OPS = {
    "sde-nocolour": sde_nocolour,
    "userdata-text": userdata_text,
    "stuffing": stuffing,
    "seqext-surplus": seqext_surplus,
    "fields": fields,
    "broken-link": broken_link,
    "junk": junk,
    "no-gop": no_gop,
    "userdata-stuffed": userdata_stuffed,
    "picture-display": picture_display,
}


def main():
    if len(sys.argv) != 4 or (sys.argv[1] not in OPS and sys.argv[1] != "late-seqhdr"):
        sys.exit(__doc__)
    op, src, dst = sys.argv[1:]
    data = open(src, "rb").read()
    if op == "late-seqhdr":
        result = late_seqhdr(data)
    else:
        result = b"".join(OPS[op](split(data)))
    open(dst, "wb").write(result)


if __name__ == "__main__":
    main()
