// How deep the compiler can read an expansion back.
//
// The compiler reads the expansion with the stack that the thread which
// called the macro has left, recursively, and overflows it at a depth that
// depends on what nests: a level of parentheses costs it several times what
// a level of `!` does. Below the readers' own bound, a body that the
// compiler took from the source can be one the compiler cannot take back
// from the expansion, which nests it a few levels deeper and is read deeper
// in the compiler's stack. The expansion refuses such a body with "nesting
// too deep" instead, from an estimate of the compiler's stack per level of
// each kind of nesting, measured and rounded up.
#pragma once

#include <cstddef>
#include <optional>

#include "../syntax/tree/node.h"

namespace gulm::expand {

// The stack that the compiler is taken to have for reading this
// expansion: what the calling thread has left, recorded by the C entry as
// it is called (on the thread that runs the expansion, which may be one of
// its own). 0, the default, means none is known and nothing is refused
// (the unit tests, the viewer).
size_t compiler_stack();
void set_compiler_stack(size_t bytes);
// The compiler's main thread when nothing says how much it has: its
// default 8 MiB, less what it has taken by the time it expands a macro of
// an ordinary crate. The viewer expands as if called there.
inline constexpr size_t kCompilerDefaultStack = (8u << 20) - (1u << 20);
// The figure for a call that comes in here: the stack left to the caller,
// or the compiler's default when the caller's stack is not the thread's own.
size_t compiler_stack_here();

// Where the compiler would run out of stack reading `tree` back, `before`
// bytes of its stack deep already, with the stack `compiler_stack()` says:
// the start of the first node that goes too deep, or nothing when it fits
// or no stack is known.
std::optional<syntax::Span> too_deep_for_compiler(const syntax::Node& tree, size_t before);

// The compiler's stack per level, in bytes, by the kind that nests
// (rustc 1.95 on x86-64, from the depths at which it overflows an 8 MiB
// and a 16 MiB stack, rounded up by 1%): parentheses and closures, a
// block (with the expression or the `if` it belongs to), a prefix
// operator, a reference, a call as an argument, an `if` beside its block,
// a `match`, and any other expression.
inline constexpr size_t kCompilerParen = 6610;
inline constexpr size_t kCompilerBlock = 10040;
inline constexpr size_t kCompilerPrefix = 1440;
inline constexpr size_t kCompilerRef = 2670;
inline constexpr size_t kCompilerCall = 1505;
inline constexpr size_t kCompilerIf = 750;
inline constexpr size_t kCompilerMatch = 9150;
inline constexpr size_t kCompilerExpr = 7560;

// What the wrapper puts between the function's block and the body's
// statements: the statement that calls the closure, the parentheses around
// it, its body, the call of the conversion and the block it is handed.
inline constexpr size_t kCompilerWrapper = kCompilerExpr + 2 * kCompilerParen + 2 * kCompilerCall + 2 * kCompilerBlock;

// What the compiler's reading of the expansion takes before the first
// level of the user's code, and what it takes beyond the last (its
// innermost frames, and a margin).
inline constexpr size_t kCompilerReserve = 32 * 1024;

}  // namespace gulm::expand
