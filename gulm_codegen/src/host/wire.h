// The numbers of the host wire (wire.def, which describes each) as C++
// enums.
#pragma once

#include <cstdint>

#include "../syntax/tree/token.h"

namespace gulm::host {

// The macro a call of the C entry expands.
enum Kind : uint32_t {
#define GULM_WIRE_KIND(name, value) k##name = value,
#include "wire.def"
};

// What the C entry returns.
enum Status : int {
#define GULM_WIRE_STATUS(name, value) k##name = value,
#include "wire.def"
};

// The record tags.
enum class Tag : uint8_t {
#define GULM_WIRE_RECORD(name, value) name = value,
#include "wire.def"
};

// The wire's delimiters are `syntax::Delimiter`'s, with its numbers, which
// run from 0 to kDelimiterCount - 1.
#define GULM_WIRE_DELIMITER(name, value)                   \
  static_assert(uint8_t(syntax::Delimiter::name) == value, \
                "the wire numbers the delimiter " #name " as syntax::Delimiter does not");
#include "wire.def"
inline constexpr uint8_t kDelimiterCount = 0
#define GULM_WIRE_DELIMITER(name, value) +1
#include "wire.def"
    ;

}  // namespace gulm::host
