#include "matrix/ExtraJobs.h"
