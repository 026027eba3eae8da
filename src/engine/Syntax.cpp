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
