// The token bridge between the compiler's plug-in interface (the Rust host
// layer in src/lib.rs) and the C++ core.
//
// The records are those of wire.def, which describes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../syntax/tree/token.h"
#include "wire.h"

namespace gulm::host {

// Running numbers of the host's literals and groups over the streams of one
// call.
struct Numbering {
  uint32_t literals = 0;
  uint32_t groups = 0;
};

// Reads a wire buffer in the input form; nullopt when it is malformed (an
// unknown record, a truncated one, a close without an open or an open left
// unclosed, literal indices out of order). Literals must be numbered from
// `n.literals` on, and keep their number in `host_index`; groups are
// numbered from `n.groups` on, in the `host_index` of their Open token. Both
// counters are advanced past the buffer, so that the second stream of a
// call continues the first one's numbering.
std::optional<syntax::TokenBuffer> decode_tokens(const uint8_t* data, size_t len, Numbering& n);

// Writes tokens in the output form. `inputs` are the decoded streams of the
// call, in order: a group whose Open carries a host group number and whose
// tokens are still exactly those of that host group is written as a
// `HostGroup` record.
std::string encode_tokens(const syntax::TokenBuffer& tokens,
                          const std::vector<const syntax::TokenBuffer*>& inputs = {});

}  // namespace gulm::host
