/*
 * Wraps an elementary stream in a program or transport stream for container tests, in pieces whose
 * sizes come from a list whose last entry repeats. For each elementary byte the builders push the
 * offset where it lands, so Offsets[i] locates Es[i] in Bytes. Packets of other streams fall at
 * fixed piece numbers.
 */
#include "support/Packer.h"

#include "container/Container.h"

#include <algorithm>
#include <array>

namespace {

void Put(std::vector<uint8_t> &B, std::initializer_list<int> Bytes)
{
    for (int V : Bytes)
        B.push_back(static_cast<uint8_t>(V));
}

void PackHeader(std::vector<uint8_t> &B, bool Mpeg1)
{
    if (Mpeg1)
        Put(B, {0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x83});
    else
        Put(B, {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8});
}

// A PES packet of another stream: Size bytes of payload that look like start codes.
void OtherPacket(std::vector<uint8_t> &B, int Id, size_t Size)
{
    Put(B, {0, 0, 1, Id, static_cast<int>(Size >> 8), static_cast<int>(Size & 0xFF)});
    for (size_t I = 0; I < Size; ++I)
        B.push_back(static_cast<uint8_t>(I % 3 == 2 ? 1 : 0));
}

// One transport packet: header, adaptation field stuffing up to the payload's size, payload.
void TsPacket(std::vector<uint8_t> &B, int PacketSize, int Pid, bool Start, int &Counter, const uint8_t *Payload,
              size_t Size)
{
    if (PacketSize == 192)
        Put(B, {0x00, 0x01, 0x02, 0x03});
    // A payload under 184 bytes gets an adaptation field of 183 - Size bytes after its length
    // byte, filling the packet to 188; at Size 183 only the length byte remains.
    const bool Adaptation = Size < 184;
    Put(B, {0x47, (Start ? 0x40 : 0) | (Pid >> 8), Pid & 0xFF, (Adaptation ? 0x30 : 0x10) | Counter});
    Counter = (Counter + 1) & 0x0F;
    if (Adaptation) {
        const size_t Length = 183 - Size;
        B.push_back(static_cast<uint8_t>(Length));
        if (Length > 0) {
            B.push_back(0x00);
            for (size_t I = 1; I < Length; ++I)
                B.push_back(0xFF);
        }
    }
    B.insert(B.end(), Payload, Payload + Size);
}

// A section in its own packet (pointer field 0, stuffed with 0xFF).
void TsSection(std::vector<uint8_t> &B, int PacketSize, int Pid, int &Counter, std::vector<uint8_t> Section)
{
    // The CRC is appended high byte first; the payload is a zero pointer field, the section and
    // 0xFF up to 184 bytes, so no adaptation field is added.
    const uint32_t Crc = Crc32Mpeg(Section.data(), Section.size());
    Put(Section, {static_cast<int>(Crc >> 24), static_cast<int>((Crc >> 16) & 0xFF),
                  static_cast<int>((Crc >> 8) & 0xFF), static_cast<int>(Crc & 0xFF)});
    std::vector<uint8_t> Payload{0};
    Payload.insert(Payload.end(), Section.begin(), Section.end());
    Payload.resize(184, 0xFF);
    TsPacket(B, PacketSize, Pid, true, Counter, Payload.data(), Payload.size());
}

} // namespace

TPacked PackProgram(const std::vector<uint8_t> &Es, const std::vector<size_t> &Pieces, bool Mpeg1)
{
    TPacked P;
    PackHeader(P.Bytes, Mpeg1);
    // A system header naming the video and an audio stream.
    Put(P.Bytes, {0, 0, 1, 0xBB, 0, 12, 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20});
    size_t Done = 0;
    size_t K = 0;
    while (Done < Es.size()) {
        // K is clamped to the list's last entry, so that size repeats; the final piece takes only
        // what remains.
        const size_t Size = std::min(Pieces[std::min(K, Pieces.size() - 1)], Es.size() - Done);
        if (K > 0)
            PackHeader(P.Bytes, Mpeg1);
        // Private stream 2 comes at K = 1, 5, 9 in MPEG-2 only, audio at K = 2, 5, 8 with 100 + K
        // % 50 bytes (102 at K = 2), padding after the video at K = 4, 9, 14.
        if (K % 4 == 1 && !Mpeg1)
            OtherPacket(P.Bytes, 0xBF, 980); // a navigation pack's private stream 2
        if (K % 3 == 2)
            OtherPacket(P.Bytes, 0xC0, 100 + K % 50); // audio
        // The video's PES packet, with a PTS.
        std::vector<uint8_t> &B = P.Bytes;
        // Length counts the bytes after the length field: 7 header bytes for MPEG-1 or 8 for
        // MPEG-2, then the piece.
        const size_t Header = Mpeg1 ? 5 + 2 : 3 + 5;
        const size_t Length = Header + Size;
        Put(B, {0, 0, 1, 0xE0, static_cast<int>(Length >> 8), static_cast<int>(Length & 0xFF)});
        if (Mpeg1)
            Put(B, {0xFF, 0xFF, 0x21, 0x00, 0x01, 0x00, 0x01});
        else
            Put(B, {0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01});
        for (size_t I = 0; I < Size; ++I) {
            P.Offsets.push_back(static_cast<int64_t>(B.size()));
            B.push_back(Es[Done + I]);
        }
        if (K % 5 == 4)
            OtherPacket(B, 0xBE, 30); // padding
        Done += Size;
        ++K;
    }
    Put(P.Bytes, {0, 0, 1, 0xB9});
    return P;
}

TPacked PackTransport(const std::vector<uint8_t> &Es, const std::vector<size_t> &Pieces, int PacketSize)
{
    TPacked P;
    int PatCounter = 0, PmtCounter = 0, VideoCounter = 0, OtherCounter = 0;
    // PAT: program 1 at PID 0x1000.
    TsSection(P.Bytes, PacketSize, 0, PatCounter,
              {0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00});
    // PMT: PCR on 0x100; an audio-like stream (type 0x03) at 0x101, video (0x02) at 0x100.
    TsSection(P.Bytes, PacketSize, 0x1000, PmtCounter,
              {0x02, 0xB0, 23,   0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
               0x00, 0x03, 0xE1, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00});
    size_t Done = 0;
    size_t K = 0;
    size_t PesLeft = 0;
    std::array<uint8_t, 184> Payload{};
    while (Done < Es.size()) {
        size_t Size = std::min(Pieces[std::min(K, Pieces.size() - 1)], Es.size() - Done);
        size_t Header = 0;
        // A new PES packet starts once the last has carried 65536 elementary bytes; its 14-byte
        // header leaves 170 bytes of room in that packet.
        const bool Start = PesLeft == 0;
        if (Start) {
            const uint8_t Pes[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
            std::copy(std::begin(Pes), std::end(Pes), Payload.begin());
            Header = sizeof Pes;
            PesLeft = 65536;
        }
        Size = std::min({Size, PesLeft, 184 - Header});
        for (size_t I = 0; I < Size; ++I) {
            Payload[Header + I] = Es[Done + I];
            const size_t Prefix = PacketSize == 192 ? 4 : 0;
            // Offset of the payload byte in the packet about to be written.
            P.Offsets.push_back(static_cast<int64_t>(P.Bytes.size() + Prefix + 188 - (Header + Size) + Header + I));
        }
        TsPacket(P.Bytes, PacketSize, 0x100, Start, VideoCounter, Payload.data(), Header + Size);
        PesLeft -= Size;
        Done += Size;
        // After every fourth video packet comes a full 0x01 packet on PID 0x101, marked as a start
        // at K = 3, 11, 19.
        if (K % 4 == 3) {
            Payload.fill(0x01);
            TsPacket(P.Bytes, PacketSize, 0x101, K % 8 == 3, OtherCounter, Payload.data(), 184);
        }
        ++K;
    }
    return P;
}

std::vector<size_t> PiecesSplitAt(size_t At, size_t Step)
{
    // With At = 10 and Step = 4 the pieces are 2, 4, 4, ..., putting a boundary at byte 10; when
    // Step divides At only Step is returned.
    std::vector<size_t> Pieces;
    if (At % Step != 0)
        Pieces.push_back(At % Step);
    Pieces.push_back(Step);
    return Pieces;
}
