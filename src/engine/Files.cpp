#include "engine/Quodlify.h"
