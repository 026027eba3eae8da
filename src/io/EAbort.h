// The silent abort signal: the end of the source, a stop request or a failed
// cut travel as this exception, which carries no message.
#pragma once

class EAbort {};
