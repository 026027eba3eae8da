#include "lang/Language.h"
