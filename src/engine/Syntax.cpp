/*
 * Builds a complete sequence display extension as bytes, and peeks at the bytes ahead of the
 * reader to find the first start code prefix among them.
 */
#include "engine/Syntax.h"

#include "engine/SyntaxVisitors.h"

std::string SeqDispExtBytes(const TSeqDispExt &Ext)
{
    TFieldWriter<TSeqDispExt> Writer(Ext);
    for (const uint32_t B : {0x00u, 0x00u, 0x01u, uint32_t{ExtensionStartCode}})
        Writer.Put(8, B);
    Writer.Put(4, SequenceDisplayExtensionId);
    SequenceDisplayExtensionSyntax(Writer);
    return Writer.Bytes();
}

THeaderAhead::THeaderAhead(const TRBuff &R) : Count(R.Peek(Bytes, HeaderPeekSize))
{
    // I + 2 < Count keeps all three bytes inside those peeked.
    for (int32_t I = 0; I + 2 < Count; ++I) {
        if (Bytes[I] == 0 && Bytes[I + 1] == 0 && Bytes[I + 2] == 1) {
            PrefixAt = I;
            return;
        }
    }
}
