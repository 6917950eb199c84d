#include <climits>
#include <cstring>
#include <utility>

#include "../../base/check.h"
#include "../../base/stack.h"
#include "node.h"
#include "../../base/scope.h"

namespace gulm::syntax {

// A released block on a free list. Outside the anonymous namespace, since
// BlockPool, which the scope's header declares, holds lists of them.
struct FreeBlock {
  FreeBlock* next;
};

namespace {

// Levels that copies and destruction go down by plain recursion; below
// them an explicit stack takes over, so that any depth is safe and the
// common shallow tree costs no extra allocation.
constexpr int kRecursionLevels = 64;

// Blocks of 2^k nodes. Each block is preceded by a word that names its
// owner: the scope's pool it was made in (see `BlockPool`), or none for a
// block made outside any scope, which comes from the system and is kept on
// per-thread free lists once released (up to the largest class; larger ones
// go back to the system directly).
constexpr unsigned kPoolClasses = 12;
// A list that grows gets room for this many nodes at least.
constexpr size_t kMinCapacity = 2;
constexpr size_t kOwnerBytes = sizeof(void*);
static_assert(alignof(Node) <= kOwnerBytes, "the owner word keeps the nodes aligned");

BlockPool*& owner_of(Node* p) { return *reinterpret_cast<BlockPool**>(reinterpret_cast<char*>(p) - kOwnerBytes); }

}  // namespace

// The blocks of one scope: cut from chunks that the scope owns, kept on the
// scope's free lists once released, and given back all at once when the
// scope ends. No block is then left in use, or a tree outlived its scope.
class BlockPool {
 public:
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // The pool of the innermost scope of this thread, or null outside any.
  static BlockPool* current() {
    Scope* s = Scope::current();
    if (s == nullptr) return nullptr;
    if (s->blocks_ == nullptr) s->blocks_ = new BlockPool;
    return s->blocks_;
  }

  Node* allocate(unsigned k) {
    Node* p;
    if (FreeBlock* b = free_[k]) {
      free_[k] = b->next;
      p = reinterpret_cast<Node*>(b);
    } else {
      p = cut(kOwnerBytes + (sizeof(Node) << k));
      owner_of(p) = this;
    }
    ++live_;
    return p;
  }

  void release(Node* p, unsigned k) noexcept {
    FreeBlock* b = reinterpret_cast<FreeBlock*>(p);
    b->next = free_[k];
    free_[k] = b;
    --live_;
  }

  size_t live() const { return live_; }

 private:
  // Room for a block of `bytes`; returns where its nodes go.
  Node* cut(size_t bytes) { return reinterpret_cast<Node*>(chunks_.cut(bytes) + kOwnerBytes); }

  FreeBlock* free_[8 * sizeof(uint32_t)] = {};
  size_t live_ = 0;
  detail::Chunks chunks_;
};

bool detail::block_pool_idle(const BlockPool* pool) noexcept { return pool == nullptr || pool->live() == 0; }

void detail::end_block_pool(BlockPool* pool) noexcept { delete pool; }

namespace {

// The free lists of blocks made outside any scope are plain thread-local
// data (no constructor, no destructor, so no guard on each use); the blocks
// go back to the system when the thread ends, through `PoolReaper`, armed
// whenever a free list gets its first block. A thread that only ever works
// in scopes never gets here, and registers nothing to run at its exit.
thread_local FreeBlock* free_blocks[kPoolClasses];
// Set once this thread's pool is gone (threads end by destroying their
// thread-local objects; trees that outlive the pool, such as a static's,
// then go back to the system).
thread_local bool pool_gone = false;

struct PoolReaper {
  ~PoolReaper() {
    for (FreeBlock*& head : free_blocks) {
      while (head != nullptr) {
        FreeBlock* b = head;
        head = b->next;
        ::operator delete(reinterpret_cast<char*>(b) - kOwnerBytes);
      }
    }
    pool_gone = true;
  }
};

__attribute__((noinline)) void arm_pool_reaper() {
  thread_local PoolReaper reaper;
  (void)reaper;
}

// The smallest k with 2^k >= cap.
unsigned size_class(size_t cap) {
  return cap <= 1 ? 0 : static_cast<unsigned>(64 - __builtin_clzll(static_cast<unsigned long long>(cap - 1)));
}

Node* allocate_outside(unsigned k) {
  if (k < kPoolClasses && !pool_gone) {
    if (FreeBlock* b = free_blocks[k]) {
      free_blocks[k] = b->next;
      return reinterpret_cast<Node*>(b);
    }
  }
  Node* p =
      reinterpret_cast<Node*>(static_cast<char*>(::operator new(kOwnerBytes + (sizeof(Node) << k))) + kOwnerBytes);
  owner_of(p) = nullptr;
  return p;
}

// A new list's first block, from the innermost scope.
Node* allocate(unsigned k) {
  if (BlockPool* pool = BlockPool::current()) return pool->allocate(k);
  return allocate_outside(k);
}

// A block that takes over from `old`, from where `old` came from: a list
// stays with the scope (or the outside) it was made in, wherever it grows.
Node* allocate_like(Node* old, unsigned k) {
  if (BlockPool* pool = owner_of(old)) return pool->allocate(k);
  return allocate_outside(k);
}

void release(Node* p, unsigned k) noexcept {
  if (BlockPool* owner = owner_of(p)) return owner->release(p, k);
  if (k < kPoolClasses && !pool_gone) {
    FreeBlock* b = reinterpret_cast<FreeBlock*>(p);
    b->next = free_blocks[k];
    free_blocks[k] = b;
    if (b->next == nullptr) arm_pool_reaper();
    return;
  }
  ::operator delete(reinterpret_cast<char*>(p) - kOwnerBytes);
}

// Relocates `n` nodes (see NodeList::grow). Short runs, the usual case, are
// copied without a call.
void relocate(Node* to, const Node* from, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(static_cast<void*>(to + i), static_cast<const void*>(from + i), sizeof(Node));
  }
}

// Copies the children of `from` into the empty list `to`, with an explicit
// stack. A list is filled completely before pointers into it are queued, so
// the pointers stay valid.
void copy_kids_iteratively(NodeList& to, const NodeList& from) {
  struct Lists {
    NodeList* to;
    const NodeList* from;
  };
  Stack<Lists> todo;
  todo.push_back({&to, &from});
  while (!todo.empty()) {
    const Lists l = todo.back();
    todo.pop_back();
    NodeList* const t = l.to;
    const NodeList* const f = l.from;
    t->reserve(f->size());
    for (const Node& k : *f) {
      Node& c = t->emplace_back(k.kind);
      c.tok = k.tok;
    }
    for (size_t i = 0; i < f->size(); ++i) {
      if (!(*f)[i].kids.empty()) todo.push_back({&(*t)[i].kids, &(*f)[i].kids});
    }
  }
}

void copy_kids(NodeList& to, const NodeList& from, int levels) {
  if (levels == 0) return copy_kids_iteratively(to, from);
  to.reserve(from.size());
  for (const Node& k : from) {
    Node& c = to.emplace_back(k.kind);
    c.tok = k.tok;
    if (!k.kids.empty()) copy_kids(c.kids, k.kids, levels - 1);
  }
}

}  // namespace

// Releases the lists below the nodes of this list, `levels` deep by
// recursion and below that with an explicit stack, then this list's block.
void NodeList::destroy() noexcept {
  if (data_ == nullptr) return;
  struct Dropper {
    static void below(NodeList& l, int levels) noexcept {
      for (Node& k : l) {
        if (k.kids.data_ == nullptr) continue;
        if (levels > 0) {
          below(k.kids, levels - 1);
        } else {
          below_iteratively(k.kids);
        }
        // The nodes below hold no lists any more. `k` itself is not looked
        // at again: its block goes back whole, without destructors.
        release(k.kids.data_, k.kids.log_cap_);
      }
    }
    // Empties the lists below the nodes of `kids` with an explicit stack
    // of their blocks: a block is released only once the lists of its
    // nodes have been taken onto the stack, so nothing is ever destroyed
    // recursively.
    static void below_iteratively(NodeList& kids) noexcept {
      struct Block {
        Node* data;
        uint32_t size;
        uint8_t log_cap;
      };
      Stack<Block> todo;
      const auto take = [&todo](NodeList& l) noexcept {
        try {
          todo.push_back({l.data_, l.size_, l.log_cap_});
        } catch (...) {
          // No memory for the stack: this list goes by recursion.
          below(l, INT_MAX);
          release(l.data_, l.log_cap_);
        }
        l.data_ = nullptr;
        l.size_ = 0;
        l.log_cap_ = 0;
      };
      for (Node& k : kids) {
        if (k.kids.data_ != nullptr) take(k.kids);
      }
      while (!todo.empty()) {
        const Block b = todo.back();
        todo.pop_back();
        for (uint32_t i = 0; i < b.size; ++i) {
          if (b.data[i].kids.data_ != nullptr) take(b.data[i].kids);
        }
        // The block's nodes hold no lists now: it goes back whole.
        release(b.data, b.log_cap);
      }
    }
  };
  Dropper::below(*this, kRecursionLevels);
  release(data_, log_cap_);
  data_ = nullptr;
  size_ = 0;
  log_cap_ = 0;
}

void NodeList::grow(size_t n) {
  if (data_ == nullptr) {
    // The first block, the common case: nothing to move.
    const unsigned k = n <= kMinCapacity ? size_class(kMinCapacity) : size_class(n);
    data_ = allocate(k);
    log_cap_ = static_cast<uint8_t>(k);
    return;
  }
  const size_t twice = capacity() * 2 > kMinCapacity ? capacity() * 2 : kMinCapacity;
  const unsigned k = size_class(n > twice ? n : twice);
  Node* fresh = allocate_like(data_, k);
  // Nodes hold no pointers into themselves: relocating one is copying its
  // bytes.
  relocate(fresh, data_, size_);
  if (data_ != nullptr) release(data_, log_cap_);
  data_ = fresh;
  log_cap_ = static_cast<uint8_t>(k);
}

NodeList::NodeList(const NodeList& other) {
  if (!other.empty()) copy_kids(*this, other, kRecursionLevels);
}

NodeList& NodeList::operator=(const NodeList& other) {
  if (this != &other) *this = NodeList(other);
  return *this;
}

Node& NodeList::at(size_t i) {
  GULM_CHECK(i < size_, "NodeList::at past the end of the list");
  return data_[i];
}

const Node& NodeList::at(size_t i) const {
  GULM_CHECK(i < size_, "NodeList::at past the end of the list");
  return data_[i];
}

void NodeList::pop_back() {
  GULM_CHECK(size_ > 0, "pop_back on an empty child list");
  --size_;
  data_[size_].~Node();
}

void NodeList::clear() { destroy(); }

Node* NodeList::insert(const Node* pos, Node&& n) {
  GULM_CHECK(pos >= data_ && pos <= end(), "insertion outside the child list");
  const size_t at = static_cast<size_t>(pos - data_);
  Node tmp(std::move(n));
  if (size_ == capacity()) grow(size_ + 1);
  Node* p = data_ + at;
  if (at < size_) std::memmove(static_cast<void*>(p + 1), static_cast<const void*>(p), (size_ - at) * sizeof(Node));
  new (p) Node(std::move(tmp));
  ++size_;
  return p;
}

Node* NodeList::insert(const Node* pos, NodeList&& other) {
  GULM_CHECK(pos >= data_ && pos <= end(), "insertion outside the child list");
  const size_t at = static_cast<size_t>(pos - data_);
  const size_t m = other.size_;
  if (m == 0) return data_ + at;
  if (size_ + m > capacity()) grow(size_ + m);
  Node* p = data_ + at;
  if (at < size_) std::memmove(static_cast<void*>(p + m), static_cast<const void*>(p), (size_ - at) * sizeof(Node));
  std::memcpy(static_cast<void*>(p), static_cast<const void*>(other.data_), m * sizeof(Node));
  size_ += static_cast<uint32_t>(m);
  // The nodes now belong to this list: `other` gives up its block only.
  release(other.data_, other.log_cap_);
  other.data_ = nullptr;
  other.size_ = 0;
  other.log_cap_ = 0;
  return p;
}

Node* NodeList::insert(const Node* pos, const Node* first, const Node* last) {
  NodeList copies;
  copies.reserve(static_cast<size_t>(last - first));
  for (const Node* n = first; n != last; ++n) copies.push_back(*n);
  return insert(pos, std::move(copies));
}

Node* NodeList::erase(const Node* first, const Node* last) {
  GULM_CHECK(first >= data_ && first <= last && last <= end(), "erasure outside the child list");
  Node* f = data_ + (first - data_);
  Node* l = data_ + (last - data_);
  if (f == l) return f;
  {
    NodeList gone;
    gone.reserve(static_cast<size_t>(l - f));
    std::memcpy(static_cast<void*>(gone.data_), static_cast<const void*>(f), static_cast<size_t>(l - f) * sizeof(Node));
    gone.size_ = static_cast<uint32_t>(l - f);
    const size_t tail = static_cast<size_t>(end() - l);
    if (tail > 0) std::memmove(static_cast<void*>(f), static_cast<const void*>(l), tail * sizeof(Node));
    size_ -= gone.size_;
  }
  return f;
}

#if defined(__GNUC__) && defined(__x86_64__)
static_assert(sizeof(Node) == 48, "a node's kind is meant to sit in its list's padding");
#endif

Node::Node(const Node& other) : tok(other.tok), kind(other.kind) {
  if (!other.kids.empty()) copy_kids(kids, other.kids, kRecursionLevels);
}

Node& Node::operator=(const Node& other) {
  if (this != &other) *this = Node(other);
  return *this;
}

Span node_span(const Node& root) {
  // The first leaf or group in source order. Following first children finds
  // it unless a node on the way has no children; only then is a stack needed.
  const Node* first = &root;
  while (!first->is_leaf() && !first->is_group() && !first->kids.empty()) first = &first->kids.front();
  if (first->is_leaf() || first->is_group()) return first->tok.span;
  struct Frame {
    const Node* n;
    size_t i;
  };
  Stack<Frame> stack;
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.n->kids.size()) {
      stack.pop_back();
      continue;
    }
    const Node& c = f.n->kids[f.i++];
    if (c.is_leaf() || c.is_group()) return c.tok.span;
    stack.push_back({&c, 0});
  }
  return Span::call_site();
}

namespace {

// Prints the children of `root` with an explicit stack, for trees deeper
// than the printer's recursion goes.
void print_kids_iteratively(const Node& root, TokenBuffer& out) {
  struct Frame {
    const Node* n;
    size_t i;
  };
  Stack<Frame> stack;
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i < f.n->kids.size()) {
      const Node& c = f.n->kids[f.i++];
      if (c.is_leaf()) {
        // Leaves need none of the group linking that `push` does.
        out.tokens_mut().push_back(c.tok);
        continue;
      }
      if (c.is_group()) out.push(c.tok);
      stack.push_back({&c, 0});
      continue;
    }
    if (f.n != &root && f.n->is_group()) out.push(Token::close(f.n->tok.delim, f.n->tok.span_close));
    stack.pop_back();
  }
}

void print_kids(const Node& n, TokenBuffer& out, int levels);

void print_node(const Node& node, TokenBuffer& out, int levels) {
  std::vector<Token>& toks = out.tokens_mut();
  // Chains of nodes with one child each (a path type's TypePath, Path and
  // PathSegment) are walked down without recursion.
  const Node* p = &node;
  while (!p->is_leaf() && !p->is_group() && p->kids.size() == 1) p = &p->kids[0];
  const Node& n = *p;
  if (n.is_leaf()) {
    toks.push_back(n.tok);
    return;
  }
  if (!n.is_group()) return print_kids(n, out, levels);
  // The group is linked here, open and close, without the buffer's stack
  // of open groups.
  const uint32_t open = static_cast<uint32_t>(toks.size());
  toks.push_back(n.tok);
  print_kids(n, out, levels);
  Token close = Token::close(n.tok.delim, n.tok.span_close);
  close.match = open;
  toks[open].match = static_cast<uint32_t>(toks.size());
  toks.push_back(close);
}

__attribute__((flatten)) void print_kids(const Node& n, TokenBuffer& out, int levels) {
  if (levels == 0) return print_kids_iteratively(n, out);
  std::vector<Token>& toks = out.tokens_mut();
  for (const Node& c : n.kids) {
    if (c.is_leaf()) {
      toks.push_back(c.tok);
    } else {
      print_node(c, out, levels - 1);
    }
  }
}

}  // namespace

void print(const Node& root, TokenBuffer& out) { print_node(root, out, kRecursionLevels); }

TokenBuffer print(const Node& n) {
  TokenBuffer out;
  print(n, out);
  return out;
}

}  // namespace gulm::syntax
