// The result codes of the engine and its buffers, each named after the key
// of its message (L_ErrWriteBufFlush for ErrWriteBufFlush). 0 is success.
#pragma once

#include <cstdint>

constexpr int32_t ResultOk = 0;
constexpr int32_t ResultDeclined = -1;            // the user declined to overwrite: no message
constexpr int32_t ErrSrcNo01B3 = -12;
constexpr int32_t ErrSrcNo01B5_80 = -13;
constexpr int32_t ErrDestIsOpen = -16;
constexpr int32_t ErrCutting = -60;
constexpr int32_t ErrReadBufInit = -120;
constexpr int32_t ErrReadBufOpen = -121;
constexpr int32_t ErrReadBufRepos = -122;
constexpr int32_t ErrWriteBufInit = -130;
constexpr int32_t ErrWriteBufOpen = -131;
constexpr int32_t ErrWriteBufFlush = -132;
constexpr int32_t ErrQuodException = -240;
