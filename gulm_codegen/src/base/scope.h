// The lifetime of the storage under tokens and syntax trees.
//
// A host may keep the plug-in loaded for hours and run every expansion on a
// thread of its own, so nothing that one expansion allocates may stay behind
// when it returns. A `Scope` is that piece of work: while it is open on a
// thread, the texts interned there belong to it, and when it ends they are
// freed, and so are the blocks of the child lists made there. The entry
// opens one around each expansion.
//
// Texts and tokens made under a scope must not be used after it ends: their
// characters are gone (the sanitizer builds report any read of them). Trees
// must not outlive it either, and there it is caught at once: a scope that
// ends while a child list made in it still exists fails a `GULM_CHECK`
// (see `~Scope`). Trees made in a scope stay on its thread. Scopes nest:
// the innermost open one receives the texts and new lists, and an outer
// scope's texts and trees stay valid while inner ones come and go. Code
// that opens no scope (tests and tools) interns into a store of the thread
// that lasts as long as the process, and its lists come from the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gulm::syntax {

class TextStore;
class BlockPool;

class Scope {
 public:
  Scope() noexcept;
  // Must run on the thread that opened the scope, innermost scope first,
  // with no child list made in the scope left. Anything else is a fault of
  // the code that holds the scope: the scope then keeps its texts and
  // blocks for the rest of the process (what is still in use of them stays
  // valid), leaves the thread's chain of scopes (the scopes opened inside
  // it stay open, inside its outer one), and fails a `GULM_CHECK`, which
  // the entry reports as the host's panic. It fails none while an
  // exception is on its way out, which is reported instead: a second one
  // would end the process. A scope must therefore end where a
  // `CheckFailure` can leave it, not in a destructor or a `noexcept`
  // function.
  ~Scope() noexcept(false);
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
  // Bytes that this thread keeps between scopes for the next ones: a few
  // chunks at most (see `detail::Chunks`), freed when the thread ends.
  static size_t kept_bytes();

 private:
  friend class Text;
  friend class BlockPool;

  TextStore* texts_;   // made on the first text
  BlockPool* blocks_;  // made on the first child list
  Scope* outer_;
  uint64_t serial_;
};

namespace detail {

// The memory under a scope's texts and child lists: pieces cut one after
// the other from chunks of `kChunkBytes`, and what is larger than a quarter
// of a chunk on its own. All of it goes when this goes; the chunks go to
// this thread's small cache of chunks (`kKeptChunks` at most, freed with
// the thread), so that the next scope does not take fresh pages from the
// system, which returns the memory at the top of the heap as soon as it is
// free and would have to fault it in again for every expansion.
class Chunks {
 public:
  static constexpr size_t kChunkBytes = 64 * 1024;
  static constexpr size_t kKeptChunks = 8;

  Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  ~Chunks();

  // `bytes` (a multiple of 8), aligned to 8.
  char* cut(size_t bytes) {
    if (bytes <= left_) {
      char* at = free_;
      free_ += bytes;
      left_ -= bytes;
      return at;
    }
    return cut_slow(bytes);
  }
  // What this holds, in bytes.
  size_t bytes() const { return chunks_.size() * kChunkBytes + own_bytes_; }

  // Bytes of the chunks that this thread keeps for its next scopes.
  static size_t kept_bytes();

 private:
  char* cut_slow(size_t bytes);

  char* free_ = nullptr;
  size_t left_ = 0;
  std::vector<char*> chunks_;
  std::vector<char*> own_;  // pieces of their own
  size_t own_bytes_ = 0;
};

// Whether no child list of a scope's blocks (node.cpp) is still in use.
bool block_pool_idle(const BlockPool* pool) noexcept;
// Frees a scope's child-list blocks, none of them in use.
void end_block_pool(BlockPool* pool) noexcept;

}  // namespace detail

}  // namespace gulm::syntax
