/*
 * Turns a scanned container's map into the lines and JSON object that info prints, and into the
 * refusal given when an option would change the video's length. ContainerText and ContainerJson
 * walk the same video stream list and gap count. Program streams are described by stream id, and
 * transport streams by PID, program and stream type. The names of kinds come from
 * ContainerKindName, which the article form and the refusal reuse.
 */
#include "cli/ContainerText.h"

#include <cstdio>

namespace {

// Pads to at least Digits uppercase hex digits after "0x", so V 224 with Digits 2 gives "0xE0".
// snprintf cuts the text to the buffer rather than writing past it.
std::string Hex(unsigned V, int Digits)
{
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "0x%0*X", Digits, V);
    return Buf;
}

// A transport stream with Id 256, program 1 and type 2 gives "PID 256 (0x0100), program 1, stream
// type 0x02".
std::string StreamText(const TContainerMap &Map, const TVideoStream &V)
{
    if (Map.Kind == TContainerKind::ProgramStream)
        return "stream id " + Hex(V.Id, 2);
    return "PID " + std::to_string(V.Id) + " (" + Hex(V.Id, 4) + "), program " + std::to_string(V.Program) +
           ", stream type " + Hex(V.StreamType, 2);
}

} // namespace

std::string ContainerKindName(TContainerKind Kind, int PacketSize)
{
    // None and any kind not named in the switch fall through to "elementary stream". Only a packet
    // size of 192 is named; any other size gives the plain transport stream name.
    switch (Kind) {
    case TContainerKind::ProgramStream: return "program stream";
    case TContainerKind::TransportStream:
        return PacketSize == 192 ? "transport stream (192-byte packets)" : "transport stream";
    case TContainerKind::None: break;
    }
    return "elementary stream";
}

std::string ContainerArticleName(const TContainerMap &Map)
{
    return "a " + ContainerKindName(Map.Kind, Map.PacketSize);
}

std::string ContainerText(const TContainerMap &Map)
{
    std::string S = "Video streams: " + std::to_string(Map.Videos.size()) + "\n";
    // Streams are numbered from 1, and the one whose 0-based index equals Chosen is marked as
    // read.
    for (size_t I = 0; I < Map.Videos.size(); ++I)
        S += "Video stream " + std::to_string(I + 1) + ": " + StreamText(Map, Map.Videos[I]) +
             (static_cast<int>(I) == Map.Chosen ? " (read)" : "") + "\n";
    S += std::string(Map.Kind == TContainerKind::ProgramStream ? "Bytes before the first pack: "
                                                               : "Bytes before the first packet: ") +
         std::to_string(Map.Start) + "\n";
    S += "Video bytes missing: " + (Map.Gaps() == 0 ? std::string("none") : "at " + PlacesText(Map.Gaps()));
    // When the read stopped early, the gap count covers only the first Size bytes of the video.
    if (!Map.Complete)
        S += " in the first " + std::to_string(Map.Size) + " bytes of the video (read no further)";
    return S + "\n";
}

std::string ContainerJson(const TContainerMap &Map)
{
    // Video is Chosen plus 1, so it counts from 1 like the text lines.
    std::string S = "{\"Kind\": \"" + ContainerKindName(Map.Kind, Map.PacketSize) +
                    "\", \"PacketSize\": " + std::to_string(Map.PacketSize) +
                    ", \"Video\": " + std::to_string(Map.Chosen + 1) + ", \"VideoStreams\": [";
    for (size_t I = 0; I < Map.Videos.size(); ++I) {
        const TVideoStream &V = Map.Videos[I];
        S += I == 0 ? "" : ", ";
        // Unlike the text, the numbers here are all decimal, and program stream entries carry only
        // the stream id.
        if (Map.Kind == TContainerKind::ProgramStream)
            S += "{\"StreamId\": " + std::to_string(V.Id) + "}";
        else
            S += "{\"Pid\": " + std::to_string(V.Id) + ", \"Program\": " + std::to_string(V.Program) +
                 ", \"StreamType\": " + std::to_string(V.StreamType) + "}";
    }
    return S + "], \"BytesBefore\": " + std::to_string(Map.Start) + ", \"Gaps\": " + std::to_string(Map.Gaps()) +
           ", \"VideoBytesRead\": " + std::to_string(Map.Size) +
           ", \"WholeFileRead\": " + (Map.Complete ? "true" : "false") + "}";
}

std::string PlacesText(size_t Count) { return std::to_string(Count) + (Count == 1 ? " place" : " places"); }

std::string ContainerLengthRefusal(const std::string &Option, const TContainerMap &Map)
{
    return Option + ": changes the video stream's length, which can't be done inside the packets of " +
           ContainerArticleName(Map) + ": demultiplex the video first, or choose an option that keeps the length";
}

