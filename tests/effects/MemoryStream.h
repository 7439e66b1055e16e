#pragma once
// A byte stream in memory for preset round trips: the product's own.

#include "platform/com/MemoryStream.h"

namespace tornel::test {
using com::TMemoryStream;
} // namespace tornel::test
