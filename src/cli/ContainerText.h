// What quodlify-cli says of program streams and transport streams: info's
// container lines and JSON object, and its refusals.
#pragma once

#include <cstddef>
#include <string>

#include "container/Container.h"
#include "job/Explanations.h"

// "program stream", "transport stream", "transport stream (192-byte packets)".
std::string ContainerKindName(TContainerKind Kind, int PacketSize);

// "a program stream", "a transport stream", ...
std::string ContainerArticleName(const TContainerMap &Map);

// The text lines info adds for a container, and its JSON object: the video
// streams, the bytes before the first packet or pack, and the places where
// video bytes are missing in what was read.
std::string ContainerText(const TContainerMap &Map);
std::string ContainerJson(const TContainerMap &Map);

// "1 place", "3 places".
std::string PlacesText(size_t Count);


// The message of an option that changes the video's length.
std::string ContainerLengthRefusal(const std::string &Option, const TContainerMap &Map);
