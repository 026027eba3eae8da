// Range-checked arithmetic: a value that does not fit its target raises
// ERangeError, which ends a pass with ErrQuodException.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

class ERangeError : public std::range_error {
public:
    explicit ERangeError(const std::string &What) : std::range_error(What) {}
};

template <typename T>
T CheckedCast(int64_t Value)
{
    if (Value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        Value > static_cast<int64_t>(std::numeric_limits<T>::max()))
        throw ERangeError("Range check error: " + std::to_string(Value));
    return static_cast<T>(Value);
}
