// The token bridge between the compiler's plug-in interface (the Rust host
// layer in src/lib.rs) and the C++ core.
//
// Wire format, little-endian, one record per token, no header:
//   0  u32 span  u32 len  bytes     identifier (text as it prints, `r#` kept)
//   1  u8 char   u32 span           punctuation, alone
//   2  u8 char   u32 span           punctuation, joint
//   3  u32 span  u32 index          literal handed over by the host: its
//                                   index in the host's literal table, in
//                                   the order literals crossed (both streams
//                                   of one call share one numbering); the
//                                   text follows as u32 len + bytes
//   4  u8 delim  u32 whole u32 open u32 close    group opens
//                                   (delim: 0 ( ) 1 { } 2 [ ] 3 none); the
//                                   host's groups are numbered like its
//                                   literals, in the order they open
//   5                               group closes
// Output (C++ to host) uses the same records, except:
//   3  u32 span  u32 index          a literal of the host's table, re-spanned
//                                   (no text follows)
//   6  u32 span  u32 len  bytes     a new literal from its source text
//   4  u8 delim  u32 span           group opens, the whole group at `span`
//   7  u32 index                    the host's group `index` exactly as it
//                                   came in (delimiters, spans and content);
//                                   no content or close record follows
//   8  u32 span  u32 index          the identifier of the output's record 0
//                                   number `index` (records 0 are numbered
//                                   from 0 in the order they come) again, at
//                                   `span`: the host makes each identifier
//                                   once and copies it for the others
// Spans are indices into the host's span table; 0 is the call site. In the
// output, an index with bit 31 set (`Span::in_expansion`) stands for the
// call site's span located at the indexed span.
//
// Record 7 matters beyond saving work: the compiler keeps the meaning of
// invisible groups (macro_rules fragments such as `$e:expr`) only inside
// token streams that it handed out itself, so a group rebuilt from its
// tokens loses the precedence of the fragments inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../syntax/tree/token.h"

namespace gulm::expand {

// The record tags of the wire format above. src/lib.rs names them alike
// (`enum Tag`); the two lists must stay the same.
enum class Tag : uint8_t {
  Ident = 0,
  PunctAlone = 1,
  PunctJoint = 2,
  Literal = 3,      // a literal of the host's table
  Open = 4,
  Close = 5,
  NewLiteral = 6,   // output only: a literal from its text
  HostGroup = 7,    // output only: a group of the host's, unchanged
  IdentAgain = 8,   // output only: an identifier written before
};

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

}  // namespace gulm::expand

extern "C" {
// kind 0: the `parser` attribute, `a` its arguments and `b` the item.
// kind 1: `switch!`, `a` its body (`b` is empty).
// Writes a buffer allocated with malloc to *out (release it with
// gulm_codegen_free) and returns 0. Every failure inside the core, malformed
// input included, comes back as compile-error tokens in that buffer, except
// a broken invariant (a failed `GULM_CHECK`): then the buffer holds its
// message (UTF-8) and the result is 2, and the host panics with that
// message. Only when not even that can be built does it return 1 with *out
// null. Never throws.
int gulm_codegen_expand(uint32_t kind, const uint8_t* a, size_t a_len, const uint8_t* b,
                        size_t b_len, uint8_t** out, size_t* out_len);
void gulm_codegen_free(uint8_t* p);
}
