// The language file reader on arbitrary text.
#include "FuzzSupport.h"
#include "lang/Language.h"
#include "lang/Messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Path = WriteScratch("language.ini", Data, Size);
    ResetMessages();
    TIniFile Ini(Path);
    ReadMessages(Ini);
    for (const TMessageEntry &E : MessageTable())
        if (E.Text->size() > 2 * 2047)
            __builtin_trap(); // a value is cut to 2047 characters (CR LF may double pilcrows)
    (void)Ini.ReadString("Hint", "EditResX.Hint", LanguagePlaceholder);
    ResetMessages();
    return 0;
}
