// A small multiplexer for tests: puts an elementary video stream into a
// program stream or a transport stream with payload pieces of chosen sizes,
// so that a header can be split between two packs or packets anywhere. Other
// streams (audio-like data, padding, navigation packs, tables) stand between
// the video's packets, and every byte of the video's payload is listed
// with its offset in the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TPacked {
    std::vector<uint8_t> Bytes;
    // For each elementary byte, its offset in Bytes.
    std::vector<int64_t> Offsets;
};

// Pieces: the sizes of the video's payload pieces, one PES packet in a pack
// each (the last repeated until the stream is used up). Mpeg1: MPEG-1 packs
// and PES headers.
TPacked PackProgram(const std::vector<uint8_t> &Es, const std::vector<size_t> &Pieces, bool Mpeg1 = false);

// Pieces: the video's payload bytes per transport packet (1..170; the last
// repeated), stuffed with adaptation fields; one PES packet of unbounded
// length per 64 KB of video. PacketSize: 188, or 192 with a 4-byte prefix.
// Video PID 0x100 (program 1, PMT at PID 0x1000), other data at PID 0x101.
TPacked PackTransport(const std::vector<uint8_t> &Es, const std::vector<size_t> &Pieces, int PacketSize = 188);

// Pieces that put a piece boundary at elementary offset At (others every
// Step bytes).
std::vector<size_t> PiecesSplitAt(size_t At, size_t Step);
