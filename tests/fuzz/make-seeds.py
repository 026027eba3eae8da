#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets (tests/fuzz/corpus/TARGET/).

Streams: pieces of the test streams under tests/data, each beginning at a
sequence header and ending directly before a start code, at most a few KB:
  seq-N    whole start codes from the N-th sequence header on;
  hdr-N    the same with every slice cut to its first bytes, so that a seed
           holds many GOP, picture and extension headers.
fuzz_pass seeds are 48 option bytes (all off, all on or a mixed pattern, in
turn) followed by such a piece; fuzz_container seeds are the first 4 and 16 KB
of the program and transport streams. Text seeds for the options, matrix and language
targets are written out below.

Run from anywhere: python3 tests/fuzz/make-seeds.py (rewrites the folders).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'data')
OUT = os.path.join(HERE, 'corpus')
LIMIT = 4096      # bytes of a stream piece
SLICE_KEEP = 6    # bytes kept of each slice in the hdr- pieces
# Streams whose pieces are seeds (the refused ones are seeds of the analysis only).
STREAMS = ['prog_gopseq', 'ilace_tff', 'chroma422', 'ntsc_dropframe', 'pal_timecode', 'film_pulldown',
           'film_24p', 'matrices', 'sde_colour', 'sde_none', 'svcd_userdata', 'userdata_stuffed', 'multi_seq',
           'stuffing', 'seqext_surplus', 'fields_tff', 'broken_link', 'junk', 'no_gop']
REFUSED = ['mpeg1.m1v', 'program_stream.mpg']


def units(data):
    """(offset, code) of every prefix 00 00 01 followed by a value."""
    at = data.find(b'\0\0\1')
    while at >= 0 and at + 3 < len(data):
        yield at, data[at + 3]
        at = data.find(b'\0\0\1', at + 3)


def piece(data, start, cut_slices):
    marks = [u for u in units(data) if u[0] >= start]
    out = b''
    for i, (at, code) in enumerate(marks):
        end = marks[i + 1][0] if i + 1 < len(marks) else len(data)
        unit = data[at:end]
        if cut_slices and 0x01 <= code <= 0xAF:
            unit = unit[:SLICE_KEEP]
        if len(out) + len(unit) > LIMIT:
            break
        out += unit
    return out


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def journal(size, ranges, version=2):
    """The journal of an in-place change (src/inplace/Journal.h); version 1 has no device and inode."""
    if version == 1:
        out = b'QDLFYJNL' + struct.pack('<IQqIQ', 1, size, 1765600000, 123456789, len(ranges))
    else:
        out = b'QDLFYJNL' + struct.pack('<IQqIQQQ', version, size, 1765600000, 123456789, 0x803, 1234567,
                                        len(ranges))
    for offset, old, new in ranges:
        out += struct.pack('<QI', offset, len(new)) + old + new
    return out + struct.pack('<I', zlib.crc32(out))


def main():
    for target in ['fuzz_analysis', 'fuzz_pass', 'fuzz_matrix', 'fuzz_language', 'fuzz_options',
                   'fuzz_journal', 'fuzz_container']:
        # Made seeds are made again; inputs the fuzzers found (found-*) are kept.
        folder = os.path.join(OUT, target)
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            if not name.startswith('found-'):
                os.remove(os.path.join(folder, name))
    options = [('off', bytes(48)), ('on', b'\xff' * 48), ('mix', b'\x01\x02\x03' * 16)]
    turn = 0
    for stream in STREAMS:
        data = open(os.path.join(DATA, stream + '.m2v'), 'rb').read()
        seq = [at for at, code in units(data) if code == 0xB3][:2]
        for n, start in enumerate(seq, 1):
            for kind, cut in (('seq', False), ('hdr', True)):
                p = piece(data, start, cut)
                write('fuzz_analysis', f'{stream}-{kind}-{n}', p)
                opt, head = options[turn % len(options)]
                turn += 1
                write('fuzz_pass', f'{opt}-{stream}-{kind}-{n}', head + p)
    for name in REFUSED:
        write('fuzz_analysis', name, open(os.path.join(DATA, name), 'rb').read()[:LIMIT])

    write('fuzz_matrix', 'intra.mat',
          b' 8,16,19,22,26,27,29,34,\r\n16,16,22,24,27,29,34,37,\r\n19,22,26,27,29,34,34,38,\r\n'
          b'22,22,26,27,29,34,37,40,\r\n22,26,27,29,32,35,40,48,\r\n26,27,29,32,35,40,48,58,\r\n'
          b'26,27,29,34,38,46,56,69,\r\n27,29,35,38,46,56,69,83\r\n')
    write('fuzz_matrix', 'flat.mat', (b'16,' * 7 + b'16\n') * 8)
    write('fuzz_language', 'lang.ini',
          b'[Extra]\r\nProgramName=Quodlify\r\nL_Error=Fehler!\r\nL_InvalidRes=Line one\xb6Line two\r\n'
          b'[Hint]\r\nEditResX.Hint=0..4095\r\n')
    # fuzz_options: one field a line, in the order OptionsFuzz.cpp reads them
    # (see there); the last line is the hexadecimal user data.
    write('fuzz_options', 'pal-defaults',
          b'2\n3\n720\n576\n8000000\n540\n10\n0\n0\n0\n2\n' + b'\x00' * 4 + b'\n51 44 4C 00 80 FF 21\n')
    write('fuzz_options', 'refusals', b'0\n9\n4096\n-1\n$7FFFFFFF\n 12\n32\n60\n-0\n64\n1\n\x01\x01\x01\x01\nAA,B.C D\n')
    write('fuzz_journal', 'empty', journal(1000, []))
    write('fuzz_journal', 'timecodes', journal(71702, [(8, b'\x13', b'\x33'), (150, b'\x08\x00', b'\x50\x80'),
                                                       (71700, b'\x00', b'\xff')]))
    write('fuzz_journal', 'version1', journal(71702, [(8, b'\x13', b'\x33'), (71700, b'\x00', b'\xff')], 1))
    # The command line's texts after the source's values (a PAL source with
    # a colour display extension).
    source = b'\x01\x2d\x00\x24\x00\x02\x03\x00\x00\x01\x0b\x10\x01\x01\x00\x01' + bytes(8)
    write('fuzz_options', 'pulldown-texts',
          b'2\n3\n720\n576\n8000000\n540\n10\n0\n0\n0\n2\n' + bytes(143) + source +
          b'\x00' + b'30000/1001;25:29.97;ntsc;bt709;linear;6;540x576\n\n')
    # fuzz_container: the beginnings of the program and transport streams.
    containers = os.path.join(DATA, 'containers')
    for name in sorted(os.listdir(containers)):
        if name.endswith(('.vob', '.mpg', '.ts', '.m2ts')):
            data = open(os.path.join(containers, name), 'rb').read()
            write('fuzz_container', name + '-4k', data[:4096])
            write('fuzz_container', name + '-16k', data[:16384])
    for name in ['program_stream.mpg', 'transport_stream.ts', 'transport_stream.m2ts']:
        write('fuzz_container', name + '-16k', open(os.path.join(DATA, name), 'rb').read()[:16384])
    write('fuzz_options', 'hex-odd', b'3\n4\n$2D0\n+480\n-400\n4095\n31\n59\n59\n63\n300\n\x00\x01\x00\x01\n0 00 000 0g\n')


if __name__ == '__main__':
    main()
