// Syntax nodes.
//
// A node is a value: a kind, and its children in source order. A child is
// either another node or a leaf holding one token; a delimited group is a
// `Group` node whose `tok` is the group's Open token (its spans and
// delimiter) and whose children are the group's content. Every token that a
// node was read from is kept in it, in order, so printing a node gives back
// exactly those tokens with their spans and spacing. Copying a node copies
// the whole subtree; nothing is shared.
//
// The children of each kind follow the grammar; the layout of each kind is
// given next to it below. `attrs*` stands for zero or more `Attr` children,
// `[x]` for an optional child, `x,*` for a list of x separated by `,` leaves,
// and quoted characters for leaves (`'::'` is two `:` leaves, the first one
// joint). Accessors in this header and in grammar.h find children by role.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "token.h"

namespace gulm::syntax {

enum class NodeKind : uint8_t {
  // Leaves and token trees.
  Leaf,   // one Ident, Punct or Literal token in `tok`
  Group,  // `tok` is the Open token; children are the content
  Tokens, // a sequence of token trees kept unparsed (Leaf and Group children)

  // Attributes, visibility, lifetimes, paths.
  Attr,          // '#' ['!'] Group[ Meta | Group(None)[ Meta ] ]   (the group: a `$m:meta` fragment)
  MetaPath,      // Path
  MetaList,      // Path Group(tokens, unparsed)
  MetaNameValue, // Path '=' (Expr | Tokens)   (Tokens when the value is no expression)
  Vis,           // 'pub' [Group( 'crate' | 'self' | 'super' | 'in' Path )] | 'crate' | Group(None)[ [Vis] ]
  Lifetime,      // '\'' ident | Group(None)[ '\'' ident ]   (the group: a `$l:lifetime` fragment)
  Label,         // Lifetime ':'
  Path,          // ['::'] PathSegment ('::' PathSegment)*
  PathSegment,   // ident [['::'] GenericArgs | ParenArgs]
  GenericArgs,   // '<' GenericArg,* '>'   (the `>` may be half of a `>>`)
  GenericArg,    // Lifetime | Type | Expr (const arg: ExprLit, ExprUnary of `-lit`, ExprBlock) | AssocItem
                 // (a bare identifier is a Type even when it names a const)
  AssocItem,     // ident [GenericArgs] ('=' (Type|Expr) | ':' [Bounds])
  ParenArgs,     // Group( Type,* ) ['->' Type]        (Fn(A) -> B)
  QSelf,         // '<' Type ['as' Path] '>' '::'   (followed by the rest of the path)
  Macro,         // Path '!' [ident] Group(tokens)     ([ident] only for macro_rules!)

  // Generics.
  Generics,      // '<' GenericParam,* '>'
  GenericParam,  // attrs* (Lifetime [':' [Bounds]] | ident [':' [Bounds]] ['=' Type] | 'const' ident ':' Type ['=' Expr])
                 // (a lifetime's Bounds hold Lifetime Bounds; a const default is ExprLit, ExprUnary, ExprBlock or ExprPath)
  Bounds,        // Bound ('+' Bound)*
  Bound,         // Lifetime | ['~' 'const' | 'const' | 'async'] ['?'] [ForLifetimes] (Path | TypeGroup)
                 // | Group( Bound ) | Group(None)[ Bound ] | 'use' '<' (Lifetime | ident),* '>'
  ForLifetimes,  // 'for' '<' GenericParam,* '>'
  WhereClause,   // 'where' WherePredicate,*
  WherePredicate,// Lifetime ':' [Bounds] | [ForLifetimes] Type ':' [Bounds]

  // Types.
  TypePath,      // [QSelf] Path
  TypeRef,       // '&' [Lifetime] ['mut'] Type
  TypePtr,       // '*' ('const'|'mut') Type
  TypeSlice,     // Group[ Type ]
  TypeArray,     // Group[ Type ';' Expr ]
  TypeTuple,     // Group( Type,* )
  TypeParen,     // Group( Type )
  TypeFn,        // [ForLifetimes] ['unsafe'] [Abi] 'fn' Group( BareArg,* ) ['->' Type]
  BareArg,       // attrs* [(ident|'_') ':'] (Type | '...')
  Abi,           // 'extern' [literal]
  TypeNever,     // '!'
  TypeInfer,     // '_'
  TypeTraitObj,  // ['dyn'] Bounds   (without `dyn`: `Trait + Send`, `for<'a> Fn(&'a T)`, `?Sized`, `'a + Trait`)
  TypeImpl,      // 'impl' Bounds
  TypeMacro,     // Macro
  TypeGroup,     // Group(None)[ Type ]

  // Patterns.
  PatIdent,      // attrs* ['ref'] ['mut'] ident ['@' Pat]
  PatWild,       // '_'
  PatRest,       // '..'
  PatLit,        // ['-'] literal | 'true' | 'false'
  PatRange,      // [End] ('..'|'..='|'...') [End]   (End: PatLit, PatPath, PatConst or PatGroup)
  PatRef,        // '&' ['mut'] Pat     ('&&' is two '&' leaves and two PatRef)
  PatTuple,      // Group( Pat,* )
  PatParen,      // Group( Pat )
  PatSlice,      // Group[ Pat,* ]
  PatPath,       // [QSelf] Path
  PatTupleStruct,// [QSelf] Path Group( Pat,* )
  PatStruct,     // [QSelf] Path Group{ FieldPat,* [attrs* '..' [',']] }
  FieldPat,      // attrs* (ident|int) ':' Pat | attrs* ['box'] ['ref'] ['mut'] ident
  PatOr,         // ['|'] Pat ('|' Pat)*   (two alternatives at least, or one after a leading '|')
  PatMacro,      // Macro
  PatConst,      // 'const' Block
  PatBox,        // 'box' Pat
  PatType,       // Pat ':' (Type | '...')    (function parameters; '...' of a named C variadic)
  PatGroup,      // Group(None)[ Pat ]

  // Expressions.
  ExprArray,     // attrs* Group[ Expr,* ]
  ExprRepeat,    // attrs* Group[ Expr ';' Expr ]
  ExprAssign,    // attrs* Expr '=' Expr
  ExprBinary,    // attrs* Expr op-leaves Expr   (also compound assignment `+=` …)
  ExprUnary,     // attrs* ('-'|'!'|'*') Expr
  ExprReference, // attrs* '&' ['raw' ('const'|'mut') | 'mut'] Expr  ('&&' → two nested)
  ExprCast,      // attrs* Expr 'as' Type
  ExprRange,     // attrs* [Expr] ('..'|'..=') [Expr]
  ExprLit,       // attrs* literal | attrs* 'true' | attrs* 'false'
  ExprPath,      // attrs* [QSelf] Path
  ExprParen,     // attrs* Group( attrs* Expr )
  ExprTuple,     // attrs* Group( Expr,* )
  ExprGroup,     // attrs* Group(None)[ Expr ]   (a `$e:expr` fragment)
  ExprBlock,     // attrs* [Label] Block
  ExprUnsafe,    // attrs* 'unsafe' Block
  ExprConst,     // attrs* 'const' Block
  ExprAsync,     // attrs* 'async' ['move'] Block
  ExprTryBlock,  // attrs* 'try' Block
  ExprIf,        // attrs* 'if' Expr Block ['else' (ExprIf | ExprBlock)]
  ExprLet,       // attrs* 'let' Pat '=' Expr   (only inside if/while conditions, guards and let chains)
  ExprWhile,     // attrs* [Label] 'while' Expr Block
  ExprLoop,      // attrs* [Label] 'loop' Block
  ExprForLoop,   // attrs* [Label] 'for' Pat 'in' Expr Block
  ExprMatch,     // attrs* 'match' Expr Group{ inner-attrs* Arm* }
  Arm,           // attrs* Pat ['if' Expr] '=>' Expr [',']
  ExprClosure,   // attrs* [ForLifetimes] ['const'] ['static'] ['async'] ['move'] '|' ClosureParam,* '|' ['->' Type] Expr
                 // ('||' for an empty list is two '|' leaves)
  ClosureParam,  // attrs* Pat [':' Type]
  ExprCall,      // attrs* Expr Group( Expr,* )
  ExprMethodCall,// attrs* Expr '.' ident ['::' GenericArgs] Group( Expr,* )
  ExprField,     // attrs* Expr '.' (ident | int literal | float literal)   (`x.0.1` has the one literal `0.1`)
  ExprIndex,     // attrs* Expr Group[ Expr ]
  ExprTry,       // attrs* Expr '?'
  ExprAwait,     // attrs* Expr '.' 'await'
  ExprStruct,    // attrs* [QSelf] Path Group{ FieldValue,* ['..' [Expr]] }
  FieldValue,    // attrs* (ident|int) ':' Expr | attrs* ident
  ExprReturn,    // attrs* 'return' [Expr]
  ExprBreak,     // attrs* 'break' [Lifetime] [Expr]
  ExprContinue,  // attrs* 'continue' [Lifetime]
  ExprYield,     // attrs* 'yield' [Expr]
  ExprBecome,    // attrs* 'become' Expr
  ExprMacro,     // attrs* Macro
  ExprInfer,     // attrs* '_'

  // Statements and blocks.
  Block,         // Group{ inner-attrs* Stmt* } | Group(None)[ Block ]   (a `$b:block` fragment)
  StmtLocal,     // attrs* 'let' Pat [':' Type] ['=' Expr ['else' Block]] ';'
  StmtExpr,      // Expr [';']   (a macro statement `m!{…}` / `m!(…);` holds an ExprMacro)
  StmtItem,      // Item (any item kind)
  StmtEmpty,     // ';'
  StmtGroup,     // Group(None)[ Stmt* ]   (a `$s:stmt` fragment)

  // Items. Every item starts with attrs* and, where the language allows it, Vis.
  ItemFn,        // attrs* [Vis] ['default'] Signature (Block | Group(None)[ Block ] | ';')   (also methods in impls and traits)
  Signature,     // ['const'] ['async'] ['unsafe'|'safe'] [Abi] 'fn' ident [Generics] Group( FnArg,* ) ['->' Type] [WhereClause]
  FnArg,         // attrs* (Receiver | PatType | Type | '...')   (Type: a parameter without pattern, 2015 trait methods)
  Receiver,      // ['&' [Lifetime]] ['mut'] 'self' [':' Type]
  ItemImpl,      // attrs* [Vis] ['default'] ['unsafe'] 'impl' [Generics] ['const'] [['!'] (Path | Type) 'for'] Type [WhereClause] Group{ inner-attrs* Item* }
                 // (the trait is a Type only when it is no plain path, e.g. a TypeGroup; without a trait,
                 // a '!' before the type is kept too: `impl !Trait {}` is read, `impl ! {}` has the never type)
  ItemTrait,     // attrs* [Vis] ['unsafe'] ['auto'] 'trait' ident [Generics] [':' [Bounds]] [WhereClause] Group{ inner-attrs* Item* }
  ItemTraitAlias,// attrs* [Vis] 'trait' ident [Generics] '=' [Bounds] [WhereClause] ';'
  ItemMod,       // attrs* [Vis] ['unsafe'] 'mod' ident (';' | Group{ inner-attrs* Item* })
  ItemConst,     // attrs* [Vis] ['default'] 'const' (ident|'_') [Generics] ':' Type ['=' Expr] [WhereClause] ';'
  ItemStatic,    // attrs* [Vis] ['safe'|'unsafe'] 'static' ['mut'] ident ':' Type ['=' Expr] ';'
  ItemStruct,    // attrs* [Vis] 'struct' ident [Generics] [WhereClause] (Fields [WhereClause] ';' | Fields | ';')
  ItemUnion,     // attrs* [Vis] 'union' ident [Generics] [WhereClause] Fields
  ItemEnum,      // attrs* [Vis] 'enum' ident [Generics] [WhereClause] Group{ Variant,* }
  Variant,       // attrs* [Vis] ident [Fields] ['=' Expr]
  Fields,        // Group{ Field,* } | Group( Field,* )
  Field,         // attrs* [Vis] [(ident|'_') ':'] Type
  ItemType,      // attrs* [Vis] ['default'] 'type' ident [Generics] [':' [Bounds]] [WhereClause] ['=' Type] [WhereClause] ';'
  ItemUse,       // attrs* [Vis] 'use' UseTree ';'
  UseTree,       // unparsed leaves and groups of the tree (paths, `*`, `as`, `{…}`)
  ItemExternCrate,// attrs* [Vis] 'extern' 'crate' ident ['as' ident] ';'
  ItemForeignMod,// attrs* ['unsafe'] Abi Group{ inner-attrs* Item* }
  ItemMacro,     // attrs* Macro [';']      (also `macro_rules! name { … }`)
  ItemVerbatim,  // tokens of an item that no reader looks into: attrs* [Vis] 'macro' ident [Group(…)] Group{…}
  ItemGroup,     // attrs* Group(None)[ Item* ]   (an `$i:item` fragment)

  File,          // ['#!' shebang kept by the host] inner-attrs* Item*
};

std::string_view kind_name(NodeKind k);

struct Node;

// The children of a node: a vector of nodes that allocates from per-thread
// pools of blocks of 2, 4, 8 … nodes. Nodes are relocated with a plain
// memory copy (a node holds nothing that points into itself), so growing a
// list never runs a move constructor. Copying a list copies every subtree.
class NodeList {
 public:
  using value_type = Node;
  using iterator = Node*;
  using const_iterator = const Node*;

  NodeList() = default;
  NodeList(const NodeList& other);
  NodeList(NodeList&& other) noexcept : data_(other.data_), size_(other.size_), log_cap_(other.log_cap_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.log_cap_ = 0;
  }
  NodeList& operator=(const NodeList& other);
  NodeList& operator=(NodeList&& other) noexcept {
    if (this != &other) {
      destroy();
      data_ = other.data_;
      size_ = other.size_;
      log_cap_ = other.log_cap_;
      other.data_ = nullptr;
      other.size_ = 0;
      other.log_cap_ = 0;
    }
    return *this;
  }
  ~NodeList() {
    if (data_ != nullptr) destroy();
  }

  size_t size() const { return size_; }
  size_t capacity() const { return data_ == nullptr ? 0 : size_t{1} << log_cap_; }
  bool empty() const { return size_ == 0; }
  Node* data() { return data_; }
  const Node* data() const { return data_; }
  Node* begin() { return data_; }
  inline Node* end();
  const Node* begin() const { return data_; }
  inline const Node* end() const;
  inline Node& operator[](size_t i);
  inline const Node& operator[](size_t i) const;
  Node& at(size_t i);
  const Node& at(size_t i) const;
  inline Node& front();
  inline const Node& front() const;
  inline Node& back();
  inline const Node& back() const;

  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }
  inline void push_back(Node&& n);
  inline void push_back(const Node& n);
  template <typename... Args>
  Node& emplace_back(Args&&... args);
  void pop_back();
  void clear();
  // Inserts before `pos`; returns the first inserted node.
  Node* insert(const Node* pos, Node&& n);
  // Moves the nodes of `other` in before `pos`, leaving `other` empty.
  Node* insert(const Node* pos, NodeList&& other);
  // Inserts copies of [first, last) before `pos`.
  Node* insert(const Node* pos, const Node* first, const Node* last);
  // Removes [first, last); returns the node after the removed ones.
  Node* erase(const Node* first, const Node* last);
  inline Node* erase(const Node* pos);

 private:
  // emplace_back when the block is full (kept out of the callers' code).
  template <typename... Args>
  Node& emplace_back_growing(Args&&... args);
  // Makes room for at least `n` nodes (a power of two, for the pools).
  void grow(size_t n);
  void destroy() noexcept;

  Node* data_ = nullptr;
  uint32_t size_ = 0;
  // The block holds 2^log_cap_ nodes (when there is one). A node keeps its
  // kind in the bytes after this (see Node).
  uint8_t log_cap_ = 0;
};

struct Node {
  Token tok;                 // Leaf: the token; Group: the Open token
  // `kind` goes into the padding at the end of the list: a node is then
  // 48 bytes instead of 56.
  [[no_unique_address]] NodeList kids;
  NodeKind kind = NodeKind::Leaf;

  Node() = default;
  explicit Node(NodeKind k) : kind(k) {}
  static Node leaf(Token t) {
    Node n(NodeKind::Leaf);
    n.tok = t;
    return n;
  }
  static Node group(Delimiter d, Span whole = {}, Span open = {}, Span close = {}) {
    Node n(NodeKind::Group);
    n.tok = Token::open(d, whole, open, close);
    return n;
  }

  // Deep copies and destruction go down by recursion for the first levels
  // and with explicit stacks below them, so any depth is safe: a postfix
  // chain (`x?.f()?…`) or a token tree in a macro body is as deep as it is
  // long.
  Node(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(const Node& other);
  Node& operator=(Node&&) noexcept = default;
  ~Node() = default;

  bool is_leaf() const { return kind == NodeKind::Leaf; }
  bool is_group() const { return kind == NodeKind::Group; }
  bool is_group(Delimiter d) const { return kind == NodeKind::Group && tok.delim == d; }
  bool is_punct(char c) const { return kind == NodeKind::Leaf && tok.is_punct(c); }
  bool is_ident(std::string_view s) const { return kind == NodeKind::Leaf && tok.is_ident(s); }

  void push(Node&& n) { kids.push_back(std::move(n)); }
  void push(const Node& n) { kids.push_back(n); }
  void push(const Token& t) { kids.emplace_back(NodeKind::Leaf).tok = t; }
};

inline Node* NodeList::end() { return data_ + size_; }
inline const Node* NodeList::end() const { return data_ + size_; }
inline Node* NodeList::erase(const Node* pos) { return erase(pos, pos + 1); }
inline Node& NodeList::operator[](size_t i) { return data_[i]; }
inline const Node& NodeList::operator[](size_t i) const { return data_[i]; }
inline Node& NodeList::front() { return data_[0]; }
inline const Node& NodeList::front() const { return data_[0]; }
inline Node& NodeList::back() { return data_[size_ - 1]; }
inline const Node& NodeList::back() const { return data_[size_ - 1]; }
inline void NodeList::push_back(Node&& n) { emplace_back(std::move(n)); }
inline void NodeList::push_back(const Node& n) { emplace_back(n); }
template <typename... Args>
Node& NodeList::emplace_back(Args&&... args) {
  if (size_ == capacity()) return emplace_back_growing(std::forward<Args>(args)...);
  Node* at = new (data_ + size_) Node(std::forward<Args>(args)...);
  ++size_;
  return *at;
}
template <typename... Args>
__attribute__((noinline)) Node& NodeList::emplace_back_growing(Args&&... args) {
  // `args` may live in this list: build the node before growing.
  Node n(std::forward<Args>(args)...);
  grow(size_ + 1);
  Node* at = data_ + size_;
  new (at) Node(std::move(n));
  ++size_;
  return *at;
}

// Nesting bound of the readers (groups and recursive grammar rules).
// rustc itself gives up at about 900 nested parentheses; this is above it.
inline constexpr int kMaxDepth = 1024;

// Kind families.
bool is_expr(NodeKind k);
bool is_type(NodeKind k);
bool is_pat(NodeKind k);
bool is_item(NodeKind k);
bool is_stmt(NodeKind k);

// The span of a node: the span of the first token tree it prints (for a
// group, the whole group's span); the call site when it prints nothing.
Span node_span(const Node& n);

// Printing: appends exactly the tokens the node holds.
void print(const Node& n, TokenBuffer& out);
TokenBuffer print(const Node& n);
// Source-like text of a node (see `to_string(const TokenBuffer&)`).
std::string node_text(const Node& n);

}  // namespace gulm::syntax
