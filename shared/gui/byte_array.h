// A VARIANT holding a byte array, as the engine's list calls fill it and its
// note calls take it; cleared when it goes out of scope.
#pragma once

#include "platform/com/variant.h"

using CByteArray = platform::Variant;
