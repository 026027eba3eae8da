// User data: the user's payload written as a field of its own, and the
// source's user data fields replaced or dropped.
#include "engine/Engine.h"

void TEngine::WriteUserData()
{
    TWBuff &W = *FWriter;
    WriteStartCode(UserDataStartCode);
    for (const char C : FSet->Dst.UserData)
        W.WriteByte(static_cast<uint8_t>(C));
}

void TEngine::HandleUserData()
{
    FWindowCount = 0; // the held prefix goes with the source field
    if (FSet->UserData == TChangeMode::Change)
        WriteUserData(); // change: the user's payload takes the field's place
    // change, add and remove: the source field goes with its start code
    DropToStartCode();
}
