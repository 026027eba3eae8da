#include "lang/Cp1252.h"
