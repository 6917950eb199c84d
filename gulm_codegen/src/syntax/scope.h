// The lifetime of the storage under tokens and syntax trees.
//
// A host may keep the plug-in loaded for hours and run every expansion on a
// thread of its own, so nothing that one expansion allocates may stay behind
// when it returns. A `Scope` is that piece of work: while it is open on a
// thread, the texts interned there belong to it, and when it ends they are
// freed and the child-list blocks that the thread keeps for reuse go back to
// the system. The entry opens one around each expansion.
//
// Texts and tokens made under a scope must not be used after it ends: their
// characters are gone (the sanitizer builds report any read of them). Scopes
// nest: the innermost open one receives the texts, and an outer scope's texts
// stay valid while inner ones come and go. Code that opens no scope (tests
// and tools) interns into a store of the thread that lasts as long as the
// process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gulm::syntax {

class TextStore;

class Scope {
 public:
  Scope() noexcept;
  // Must run on the thread that opened the scope, innermost scope first;
  // anything else aborts.
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // The innermost open scope of this thread, or null.
  static Scope* current();
  // A number that tells this thread's scopes apart: each scope has its own,
  // never given to another scope of the thread, and 0 stands for no scope.
  // A cache of texts keeps it to notice that its texts may be gone.
  static uint64_t current_serial();

  // Bytes that this scope's texts take, their table included.
  size_t text_bytes() const;

 private:
  friend class Text;

  TextStore* texts_;  // made on the first text
  Scope* outer_;
  uint64_t serial_;
};

namespace detail {
// Gives the blocks on this thread's child-list free lists back to the
// system (node.cpp).
void release_pooled_blocks() noexcept;
}  // namespace detail

}  // namespace gulm::syntax
