#include "lang/IniFile.h"
