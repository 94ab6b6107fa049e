#pragma once
#include <functional>

#include "framework/kelvo_error.h"

namespace kelvotest {

// The error code that call throws, 0 when it returns normally.
inline int ErrorCodeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KelvoError& error) {
        return error.code();
    }
    return 0;
}

}  // namespace kelvotest
