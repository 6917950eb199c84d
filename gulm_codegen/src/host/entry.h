// The C entry that the host calls, and how it runs an expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire.h"

namespace gulm::host {

// How the C entry runs an expansion: `work(context)`, which gives the wire
// to hand over, in a scope of its own, with every failure made one of the
// entry's results (see `gulm_codegen_expand`), a fault that the scope finds
// when it ends included. Tests call it to make faults that no input makes.
int run_in_scope(uint32_t kind, std::string (*work)(void*), void* context, uint8_t** out, size_t* out_len);

}  // namespace gulm::host

extern "C" {
// `kind` is a `Kind` of wire.def, `a` and `b` the streams it names, in the
// input form of the records there. Writes a buffer allocated with malloc
// to *out (release it with gulm_codegen_free) and returns `kExpanded`.
// Every failure inside the core, malformed input included, comes back as
// compile-error tokens in that buffer, except a broken invariant (a failed
// `GULM_CHECK`): then the buffer holds its message (UTF-8) and the result
// is `kPanic`, and the host panics with that message. Only when not even
// that can be built does it return `kFailed` with *out null. Never throws.
int gulm_codegen_expand(uint32_t kind, const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len, uint8_t** out,
                        size_t* out_len);
void gulm_codegen_free(uint8_t* p);
}
