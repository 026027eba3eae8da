#!/usr/bin/env python3
"""Prints the key header values of streams as ffmpeg's trace_headers reports
them (the values quoted in README.md).  usage: summarize.py FILE..."""
import re
import subprocess
import sys

LINE = re.compile(r"^\[trace_headers @ [0-9a-fx]+\] (?:(\d+)\s+(\S+)\s+[01]+ = (-?\d+)|([A-Z][A-Za-z ]+)$)")


def trace(path):
    p = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-i", path, "-c", "copy",
                        "-bsf:v", "trace_headers", "-f", "null", "-"],
                       capture_output=True, text=True, errors="replace")
    recs, header, in_extradata = [], None, False
    for line in p.stderr.splitlines():
        if line.endswith("] Extradata"):
            in_extradata = True
            continue
        if "] Packet: " in line:
            in_extradata = False
            continue
        m = LINE.match(line)
        if not m or in_extradata:
            continue
        if m.group(4):
            header = m.group(4)
        else:
            recs.append((header, m.group(2), int(m.group(3))))
    errors = [l for l in p.stderr.splitlines() if "rror" in l or "nvalid" in l]
    return recs, errors


def first(recs, name, default=None):
    return next((v for h, n, v in recs if n == name), default)


def allv(recs, name):
    return [v for h, n, v in recs if n == name]


def timecode(v):
    return "%s%02d:%02d:%02d%s%02d" % ("", (v >> 19) & 31, (v >> 13) & 63, (v >> 6) & 63,
                                       ";" if v >> 24 else ":", v & 63)


def summary(path):
    r, errors = trace(path)
    if not r:
        return "%s: no trace (%s)" % (path, "; ".join(errors[:2]))
    heads = [h for h, n, v in r if n.endswith("_start_code") or n == "sequence_header_code"]
    cnt = lambda name: sum(1 for h, n, v in r if n == name)
    ext = lambda i: sum(1 for h, n, v in r if n == "extension_start_code_identifier" and v == i)
    sde = [(n, v) for h, n, v in r if h == "Sequence Display Extension"][:8]
    ud = []
    for h, n, v in r:
        if n == "user_data_start_code":
            if ud:
                break
            ud = [None]
        elif ud and n.startswith("user_data["):
            ud.append(v)
    ud = ud[1:] if ud else []
    out = [path,
           "  size %dx%d aspect %d frame_rate_code %d bit_rate_value %d vbv %d cpf %d" % (
               first(r, "horizontal_size_value"), first(r, "vertical_size_value"),
               first(r, "aspect_ratio_information"), first(r, "frame_rate_code"),
               first(r, "bit_rate_value"), first(r, "vbv_buffer_size_value"),
               first(r, "constrained_parameters_flag")),
           "  load_intra %d load_non_intra %d  profile_and_level %s progressive_sequence %s chroma_format %s low_delay %s" % (
               first(r, "load_intra_quantiser_matrix"), first(r, "load_non_intra_quantiser_matrix"),
               first(r, "profile_and_level_indication"), first(r, "progressive_sequence"),
               first(r, "chroma_format"), first(r, "low_delay")),
           "  first GOP time_code %s (%s) closed %s broken %s" % (
               first(r, "time_code"), timecode(first(r, "time_code", 0)), first(r, "closed_gop"),
               first(r, "broken_link")),
           "  first PCE: intra_dc %s structure %s tff %s fpfd %s cmv %s qst %s ivf %s alt %s rff %s c420 %s pf %s" % tuple(
               first(r, k) for k in ["intra_dc_precision", "picture_structure", "top_field_first",
                                     "frame_pred_frame_dct", "concealment_motion_vectors", "q_scale_type",
                                     "intra_vlc_format", "alternate_scan", "repeat_first_field",
                                     "chroma_420_type", "progressive_frame"]),
           "  counts: seq %d seqext %d sde %d gop %d pic %d userdata %d seqend %d quantext %d" % (
               cnt("sequence_header_code"), ext(1), ext(2), cnt("group_start_code"),
               cnt("picture_start_code"), cnt("user_data_start_code"), cnt("sequence_end_code"), ext(3)),
           "  picture types: %s" % "".join(" IPBD"[v] if v < 5 else "?" for v in allv(r, "picture_coding_type")),
           "  temporal refs: %s" % " ".join(map(str, allv(r, "temporal_reference")[:16])),
           "  structures: %s  tff: %s  rff: %s" % ("".join(map(str, allv(r, "picture_structure")[:16])),
                                               "".join(map(str, allv(r, "top_field_first")[:16])),
                                               "".join(map(str, allv(r, "repeat_first_field")[:16]))),
           "  GOP time codes: %s" % " ".join(timecode(v) for v in allv(r, "time_code")),
           ]
    if sde:
        out.append("  SDE: " + " ".join("%s=%d" % x for x in sde))
    if ud:
        out.append("  first user data (%d bytes): %s" % (len(ud), " ".join("%02X" % v for v in ud)))
    if first(r, "load_intra_quantiser_matrix"):
        out.append("  intra: " + ",".join(map(str, allv(r, "intra_quantiser_matrix")[:0] or
                                               [v for h, n, v in r if n.startswith("intra_quantiser_matrix")][:64])))
    if first(r, "load_non_intra_quantiser_matrix"):
        out.append("  non-intra: " + ",".join(map(str, [v for h, n, v in r if n.startswith("non_intra_quantiser_matrix")][:64])))
    if errors:
        out.append("  ffmpeg: " + " | ".join(errors[:3]))
    return "\n".join(out)


for f in sys.argv[1:]:
    print(summary(f))
