// Helpers of the registry tests: byte vectors as plain numbers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/fake_registry.h"

namespace regtest {

inline std::vector<unsigned> Bytes(const Zorv::byteEx& b) {
    return std::vector<unsigned>(b.Data(), b.Data() + b.Length());
}

} // namespace regtest
