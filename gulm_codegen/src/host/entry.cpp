// The C entry that the host calls: it decodes the wire, runs the macro's
// entry point (expand/entry.h) and encodes what it made.
#include "entry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif
#include <string>

#include "../diagnostic/diagnostic.h"
#include "../base/check.h"
#include "../base/scope.h"
#include "../expand/compiler_depth.h"
#include "../expand/entry.h"
#include "bridge.h"

namespace {

using gulm::syntax::TokenBuffer;

using gulm::host::kExpanded;
using gulm::host::kFailed;
using gulm::host::kPanic;
using gulm::host::kParser;
using gulm::host::kSwitch;

TokenBuffer internal_error(uint32_t kind, const std::string& what) {
  auto d =
      gulm::diagnostic::Diagnostic::error(gulm::syntax::Span::call_site(), "internal error in gulm_codegen: " + what);
  return kind == kSwitch ? gulm::diagnostic::emit_expr(std::move(d)) : gulm::diagnostic::emit_item(std::move(d));
}

std::string run(uint32_t kind, const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len) {
  using gulm::host::encode_tokens;
  if (kind != kParser && kind != kSwitch) return encode_tokens(internal_error(kSwitch, "unknown macro kind"));
  gulm::host::Numbering numbering;
  auto first = gulm::host::decode_tokens(a, a_len, numbering);
  auto second = gulm::host::decode_tokens(b, b_len, numbering);
  if (!first || !second) return encode_tokens(internal_error(kind, "malformed token stream"));
  // The expansion only reads its input, which stays as it came for the
  // encoder to hand groups that came through unchanged back as the host's own.
  const TokenBuffer out =
      kind == kParser ? gulm::expand::parser_entry(*first, *second) : gulm::expand::switch_entry(*first);
  return encode_tokens(out, {&*first, &*second});
}

bool hand_over(const std::string& wire, uint8_t** out, size_t* out_len) {
  // malloc(0) may return null; always ask for at least one byte.
  auto* p = static_cast<uint8_t*>(std::malloc(wire.size() + 1));
  if (!p) return false;
  if (!wire.empty()) std::memcpy(p, wire.data(), wire.size());
  *out = p;
  *out_len = wire.size();
  return true;
}

// Hands `message` over for the host to panic with.
int panic_with(const char* message, uint8_t** out, size_t* out_len) {
  try {
    return hand_over(message, out, out_len) ? kPanic : kFailed;
  } catch (...) {
    return kFailed;
  }
}

}  // namespace

namespace {

int expand_here(uint32_t kind, const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len, uint8_t** out,
                size_t* out_len);

#if defined(__unix__) || defined(__APPLE__)
// The readers and the walks over their trees recurse once per level of
// nesting, as deep as the compiler's own parser goes (thousands of levels),
// while the host calls on a thread with whatever stack it has left: its
// main thread deep in its own work, or a fresh thread of a macro server.
// Their bounds follow the stack they run on, so that no input overflows it;
// an input that one of them refused for want of stack is expanded once
// more on a thread of its own, with a stack that holds the deepest one.
struct Call {
  uint32_t kind;
  const uint8_t* a;
  size_t a_len;
  const uint8_t* b;
  size_t b_len;
  uint8_t** out;
  size_t* out_len;
  size_t stack;
  size_t compiler_stack;  // what the caller's thread had (compiler_depth.h)
  int rc;
};

void* expand_on_thread(void* p) {
  Call& c = *static_cast<Call*>(p);
  const char here = 0;
  // The thread's stack is the `stack` bytes below about here.
  const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
  gulm::syntax::set_thread_stack(reinterpret_cast<const char*>(at - c.stack + 64 * 1024),
                                 reinterpret_cast<const char*>(at + 4096));
  gulm::expand::set_compiler_stack(c.compiler_stack);
  c.rc = expand_here(c.kind, c.a, c.a_len, c.b, c.b_len, c.out, c.out_len);
  return nullptr;
}

// Runs the expansion on a new thread with `stack` bytes of stack; false
// when no thread can be made.
bool expand_elsewhere(Call& call) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ran = false;
  pthread_t thread;
  if (pthread_attr_setstacksize(&attr, call.stack) == 0 &&
      pthread_create(&thread, &attr, expand_on_thread, &call) == 0) {
    ran = pthread_join(thread, nullptr) == 0;
  }
  pthread_attr_destroy(&attr);
  return ran;
}
#endif

}  // namespace

extern "C" int gulm_codegen_expand(uint32_t kind, const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len,
                                   uint8_t** out, size_t* out_len) {
  if (!out || !out_len) return kFailed;
  const size_t compiler_stack = gulm::expand::compiler_stack_here();
  gulm::expand::set_compiler_stack(compiler_stack);
#if defined(__unix__) || defined(__APPLE__)
  const size_t own_stack = size_t(gulm::syntax::kMaxDepth) * gulm::syntax::kStackPerLevel + (2u << 20);
  if (gulm::syntax::stack_place() == gulm::syntax::StackPlace::Elsewhere) {
    // A stack segment of the host's, whose size nothing tells: the bounds
    // would allow no nesting at all on it, so the work goes to a thread of
    // its own at once (and stays here, refused at the first group, only
    // when no thread can be made).
    Call call{kind, a, a_len, b, b_len, out, out_len, own_stack, compiler_stack, kFailed};
    *out = nullptr;
    *out_len = 0;
    if (expand_elsewhere(call)) return call.rc;
    std::free(*out);
    return expand_here(kind, a, a_len, b, b_len, out, out_len);
  }
  gulm::syntax::clear_stack_short();
  const int rc = expand_here(kind, a, a_len, b, b_len, out, out_len);
  if (!gulm::syntax::stack_was_short()) return rc;
  uint8_t* again = nullptr;
  size_t again_len = 0;
  Call call{kind, a, a_len, b, b_len, &again, &again_len, own_stack, compiler_stack, kFailed};
  if (!expand_elsewhere(call) || again == nullptr) return rc;
  std::free(*out);
  *out = again;
  *out_len = again_len;
  return call.rc;
#else
  return expand_here(kind, a, a_len, b, b_len, out, out_len);
#endif
}

namespace {

// `work`'s wire handed over, and every failure of it made a result of the
// C entry.
int run_caught(uint32_t kind, std::string (*work)(void*), void* context, uint8_t** out, size_t* out_len) {
  const char* fixed = nullptr;  // a message that needs no allocation
  std::string what;
  try {
    std::string wire = work(context);
    return hand_over(wire, out, out_len) ? kExpanded : kFailed;
  } catch (const gulm::syntax::CheckFailure& f) {
    // A broken invariant is this code's fault, not the user's: the host
    // panics with its message, rather than blaming the input.
    return panic_with(f.what(), out, out_len);
  } catch (const std::bad_alloc&) {
    fixed = "out of memory";
  } catch (const std::exception& e) {
    try {
      what = e.what();
    } catch (...) {
      fixed = "exception";
    }
  } catch (...) {
    fixed = "unknown exception";
  }
  try {
    std::string wire = gulm::host::encode_tokens(internal_error(kind, fixed ? std::string(fixed) : what));
    return hand_over(wire, out, out_len) ? kExpanded : kFailed;
  } catch (...) {
    return kFailed;
  }
}

struct Input {
  uint32_t kind;
  const uint8_t* a;
  size_t a_len;
  const uint8_t* b;
  size_t b_len;
};

int expand_here(uint32_t kind, const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len, uint8_t** out,
                size_t* out_len) {
  Input input{kind, a, a_len, b, b_len};
  return gulm::host::run_in_scope(
      kind,
      [](void* p) {
        const Input& in = *static_cast<const Input*>(p);
        return run(in.kind, in.a, in.a_len, in.b, in.b_len);
      },
      &input, out, out_len);
}

}  // namespace

int gulm::host::run_in_scope(uint32_t kind, std::string (*work)(void*), void* context, uint8_t** out, size_t* out_len) {
  *out = nullptr;
  *out_len = 0;
  int rc = kFailed;
  try {
    // Everything the expansion makes, its error tokens included, lives in
    // this scope and is gone when the call returns: a host that stays
    // loaded for hours and runs each expansion on a new thread keeps
    // nothing of it.
    gulm::syntax::Scope scope;
    rc = run_caught(kind, work, context, out, out_len);
  } catch (const gulm::syntax::CheckFailure& f) {
    // The scope ended with some of it still in use, a broken invariant
    // like any other; the first one reported stands.
    if (rc == kPanic) return rc;
    std::free(*out);
    *out = nullptr;
    *out_len = 0;
    return panic_with(f.what(), out, out_len);
  } catch (...) {
    std::free(*out);
    *out = nullptr;
    *out_len = 0;
    return kFailed;
  }
  return rc;
}

extern "C" void gulm_codegen_free(uint8_t* p) { std::free(p); }
