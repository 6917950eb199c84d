// The token bridge: the wire format in both directions and the C entry.
#include <pthread.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/bridge.h"
#include "host/entry.h"
#include "syntax/tree/node.h"
#include "base/scope.h"
#include "testing.h"

namespace gulm::host {
namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

// Writes input-form records as the host does, remembering where each record
// ends.
struct Wire {
  std::string bytes;
  std::vector<size_t> ends;

  Wire& u8(uint8_t v) {
    bytes += char(v);
    return *this;
  }
  Wire& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i) & 0xff);
    return *this;
  }
  Wire& text(std::string_view s) {
    u32(uint32_t(s.size()));
    bytes += s;
    return *this;
  }
  Wire& end() {
    ends.push_back(bytes.size());
    return *this;
  }
  Wire& ident(uint32_t span, std::string_view s) { return u8(0).u32(span).text(s).end(); }
  Wire& punct(char c, bool joint, uint32_t span) { return u8(joint ? 2 : 1).u8(uint8_t(c)).u32(span).end(); }
  Wire& literal(uint32_t span, uint32_t index, std::string_view s) { return u8(3).u32(span).u32(index).text(s).end(); }
  Wire& open(uint8_t delim, uint32_t whole, uint32_t o, uint32_t c) {
    return u8(4).u8(delim).u32(whole).u32(o).u32(c).end();
  }
  Wire& close() { return u8(5).end(); }

  std::optional<TokenBuffer> decode(Numbering* n = nullptr) const {
    Numbering local;
    return decode_tokens(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), n ? *n : local);
  }
};

// `r#fn 'a : : x ( "s" [ ] ) ⟨none 1u8⟩`, one span per token.
Wire sample() {
  Wire w;
  w.ident(1, "r#fn").punct('\'', true, 2).ident(3, "a").punct(':', true, 4).punct(':', false, 5).ident(6, "x");
  w.open(0, 7, 8, 9).literal(10, 0, "\"s\"").open(2, 11, 12, 13).close().close();
  w.open(3, 14, 15, 16).literal(17, 1, "1u8").close();
  return w;
}

TEST(Bridge, DecodesEveryRecordKind) {
  auto buf = sample().decode();
  ASSERT_TRUE(buf.has_value());
  const auto& t = buf->tokens();
  ASSERT_EQ(t.size(), 14u);
  EXPECT_TRUE(t[0].is_ident("r#fn"));
  EXPECT_EQ(t[0].span, Span{1});
  EXPECT_TRUE(t[1].is_punct('\'') && t[1].joint());
  EXPECT_TRUE(t[4].is_punct(':') && !t[4].joint());
  EXPECT_EQ(t[4].span, Span{5});
  ASSERT_TRUE(t[6].is_open(Delimiter::Parenthesis));
  EXPECT_EQ(t[6].span, Span{7});
  EXPECT_EQ(t[6].span_open, Span{8});
  EXPECT_EQ(t[6].span_close, Span{9});
  EXPECT_EQ(t[6].match, 10u);
  EXPECT_EQ(t[6].host_index, 0u);  // host groups are numbered as they open
  EXPECT_EQ(t[8].host_index, 1u);
  EXPECT_EQ(t[11].host_index, 2u);
  EXPECT_TRUE(t[7].is_literal());
  EXPECT_EQ(t[7].text, "\"s\"");
  EXPECT_EQ(t[7].host_index, 0u);
  EXPECT_EQ(t[8].match, 9u);
  EXPECT_EQ(t[9].match, 8u);
  // A close takes its delimiter and span from its open.
  EXPECT_TRUE(t[9].is_close());
  EXPECT_EQ(t[9].delim, Delimiter::Bracket);
  EXPECT_EQ(t[9].span, Span{13});
  EXPECT_EQ(t[10].span, Span{9});
  EXPECT_EQ(t[10].match, 6u);
  EXPECT_TRUE(t[11].is_open(Delimiter::None));
  EXPECT_EQ(t[11].match, 13u);
  EXPECT_EQ(t[12].host_index, 1u);
  EXPECT_EQ(t[13].delim, Delimiter::None);
}

TEST(Bridge, NumberingContinuesAcrossStreams) {
  Numbering n;
  auto first = sample().decode(&n);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(n.literals, 2u);
  EXPECT_EQ(n.groups, 3u);
  Wire second;
  second.literal(20, 2, "'c'").open(1, 21, 22, 23).literal(24, 3, "0.5").close();
  auto b = second.decode(&n);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(n.literals, 4u);
  EXPECT_EQ(n.groups, 4u);
  EXPECT_EQ((*b)[1].host_index, 3u);
  EXPECT_EQ((*b)[2].host_index, 3u);
  // Restarting the literal numbering in the second stream is malformed, and
  // a rejected buffer leaves the counters alone.
  Wire restart;
  restart.open(0, 1, 2, 3).literal(20, 0, "'c'").close();
  EXPECT_FALSE(restart.decode(&n).has_value());
  EXPECT_EQ(n.literals, 4u);
  EXPECT_EQ(n.groups, 4u);
}

TEST(Bridge, EmptyBufferIsEmptyStream) {
  Numbering n{5, 6};
  auto buf = decode_tokens(nullptr, 0, n);
  ASSERT_TRUE(buf.has_value());
  EXPECT_TRUE(buf->empty());
  EXPECT_EQ(n.literals, 5u);
  EXPECT_EQ(n.groups, 6u);
}

TEST(Bridge, RejectsMalformedBuffers) {
  struct Case {
    const char* what;
    Wire wire;
  };
  std::vector<Case> cases;
  cases.push_back({"unknown record", Wire().u8(7)});
  cases.push_back({"output-only record", Wire().u8(6).u32(1).text("1")});
  cases.push_back({"close without open", Wire().ident(1, "a").close()});
  cases.push_back({"open left open", Wire().open(1, 1, 2, 3).ident(4, "a")});
  cases.push_back({"unknown delimiter", Wire().open(4, 1, 2, 3).close()});
  cases.push_back({"text longer than the buffer", Wire().u8(0).u32(1).u32(100).u8('a')});
  cases.push_back({"huge text length", Wire().u8(0).u32(1).u32(0xffffffffu)});
  cases.push_back({"empty identifier", Wire().ident(1, "")});
  cases.push_back({"NUL punctuation", Wire().punct('\0', false, 1)});
  // Words the host could not make into identifiers, and characters it could
  // not make into punctuation: the host trusts what comes back.
  for (const char* word : {"1a", "a-b", "a b", "r#self", "r#crate", "r#_", "r#", "$x", "é-"})
    cases.push_back({word, Wire().ident(1, word)});
  for (const char c : {'a', '(', '`', '"', '\x7f'}) cases.push_back({"not punctuation", Wire().punct(c, false, 1)});
  cases.push_back({"literal out of order", Wire().literal(1, 1, "1")});
  for (const auto& c : cases) EXPECT_FALSE(c.wire.decode().has_value()) << c.what;
}

TEST(Bridge, AcceptsTheIdentifiersAndPunctuationOfTheHost) {
  for (const char* word : {"a", "_", "_0", "Self", "$crate", "r#type", "r#a", "\xc3\xa9t\xc3\xa9", "x\xc2\xb2"}) {
    auto buf = Wire().ident(1, word).decode();
    ASSERT_TRUE(buf.has_value()) << word;
    EXPECT_TRUE((*buf)[0].is_ident(word)) << word;
  }
  for (const char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?'"))
    EXPECT_TRUE(Wire().punct(c, false, 1).decode().has_value()) << c;
}

TEST(Bridge, EveryTruncationInsideARecordIsRejected) {
  Wire w = sample();
  for (size_t n = 0; n < w.bytes.size(); ++n) {
    bool boundary = n == 0;
    for (size_t e : w.ends) boundary = boundary || e == n;
    if (boundary) continue;
    Numbering numbering;
    EXPECT_FALSE(decode_tokens(reinterpret_cast<const uint8_t*>(w.bytes.data()), n, numbering).has_value())
        << "prefix of " << n << " bytes";
  }
}

// Reads output-form records back into tokens (literal text: "#index" for a
// host literal, the source text for a new one).
std::vector<Token> read_output(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  auto u32 = [&] {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(s.at(i++))) << (8 * k);
    return v;
  };
  auto text = [&] {
    uint32_t n = u32();
    std::string t = s.substr(i, n);
    i += n;
    return t;
  };
  std::vector<std::string> idents;
  while (i < s.size()) {
    Token t;
    switch (s[i++]) {
      case 0:
        t.kind = TokenKind::Ident;
        t.span = Span{u32()};
        t.text = text();
        idents.push_back(t.text.str());
        break;
      case 8: {  // an identifier again: its text, and its number in host_index
        t.kind = TokenKind::Ident;
        t.span = Span{u32()};
        const uint32_t k = u32();
        if (k >= idents.size()) {
          ADD_FAILURE() << "identifier " << k << " of " << idents.size();
          return out;
        }
        t.text = idents[k];
        t.host_index = k;
        break;
      }
      case 1:
      case 2:
        t.kind = TokenKind::Punct;
        t.spacing = s[i - 1] == 2 ? Spacing::Joint : Spacing::Alone;
        t.ch = s.at(i++);
        t.span = Span{u32()};
        break;
      case 3:
        t.kind = TokenKind::Literal;
        t.span = Span{u32()};
        t.host_index = u32();
        t.text = "#" + std::to_string(t.host_index);
        break;
      case 6:
        t.kind = TokenKind::Literal;
        t.span = Span{u32()};
        t.text = text();
        break;
      case 4:
        t.kind = TokenKind::Open;
        t.delim = Delimiter(s.at(i++));
        t.span = Span{u32()};
        break;
      case 5:
        t.kind = TokenKind::Close;
        break;
      case 7:  // a host group, verbatim: kept as an Open with its number
        t.kind = TokenKind::Open;
        t.host_index = u32();
        t.text = "group";
        break;
      default:
        ADD_FAILURE() << "unknown output record " << int(s[i - 1]);
        return out;
    }
    out.push_back(std::move(t));
  }
  return out;
}

TEST(Bridge, EncodesHostLiteralsByIndexAndNewOnesByText) {
  auto buf = sample().decode();
  ASSERT_TRUE(buf.has_value());
  TokenBuffer edited = *buf;
  edited.push(Token::literal("\"new\"", Span{3}));
  auto out = read_output(encode_tokens(edited));
  ASSERT_EQ(out.size(), edited.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const Token& a = edited[i];
    const Token& b = out[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    if (a.kind != TokenKind::Close) {
      EXPECT_EQ(a.span, b.span) << i;
    }
    if (a.is_ident()) {
      EXPECT_EQ(a.text, b.text);
    }
    if (a.is_punct()) {
      EXPECT_TRUE(a.ch == b.ch && a.spacing == b.spacing) << i;
    }
    if (a.is_open()) {
      EXPECT_EQ(a.delim, b.delim) << i;
    }
  }
  EXPECT_EQ(out[7].text, "#0");
  EXPECT_EQ(out[12].text, "#1");
  EXPECT_EQ(out[14].text, "\"new\"");
  EXPECT_EQ(out[14].host_index, syntax::kNoIndex);
}

TEST(Bridge, RepeatedIdentifiersGoBackByNumber) {
  // `a b a r#fn b a`, the second `b` made in a scope of its own, so its
  // text is stored apart: it is written out again, and numbered.
  TokenBuffer in;
  for (const char* w : {"a", "b", "a", "r#fn"}) in.push(Token::ident(w, Span{uint32_t(in.size() + 1)}));
  syntax::Scope scope;
  in.push(Token::ident("b", Span{5}));
  Token a = in[0];
  a.span = Span{6};
  in.push(a);
  auto out = read_output(encode_tokens(in));
  ASSERT_EQ(out.size(), 6u);
  const char* expected[] = {"a", "b", "a", "r#fn", "b", "a"};
  // The number of the identifier repeated, none for one written out.
  const uint32_t again[] = {syntax::kNoIndex, syntax::kNoIndex, 0, syntax::kNoIndex, syntax::kNoIndex, 0};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_TRUE(out[i].is_ident(expected[i])) << i;
    EXPECT_EQ(out[i].host_index, again[i]) << i;
    EXPECT_EQ(out[i].span, Span{uint32_t(i + 1)}) << i;
  }
}

TEST(Bridge, UnchangedHostGroupsGoBackWhole) {
  auto in = sample().decode();
  ASSERT_TRUE(in.has_value());
  const TokenBuffer original = *in;
  // Unchanged: `( "s" [ ] )` and the invisible group go back as records 7;
  // the bracket group inside the parenthesis goes with it.
  auto out = read_output(encode_tokens(*in, {&original}));
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[6].text, "group");
  EXPECT_EQ(out[6].host_index, 0u);
  EXPECT_EQ(out[7].host_index, 2u);

  // Each kind of change inside a group makes it go as tokens again, while an
  // unchanged group nested in it still goes whole.
  struct Edit {
    const char* what;
    void (*apply)(std::vector<Token>&);
  };
  const Edit edits[] = {
      {"literal text", [](std::vector<Token>& t) { t[7].text = "\"t\""; }},
      {"literal span", [](std::vector<Token>& t) { t[7].span = Span{99}; }},
      {"group span", [](std::vector<Token>& t) { t[6].span = Span{99}; }},
      {"opening span", [](std::vector<Token>& t) { t[6].span_open = Span{99}; }},
      {"inner delimiter", [](std::vector<Token>& t) { t[8].delim = t[9].delim = Delimiter::Brace; }},
  };
  for (const Edit& e : edits) {
    TokenBuffer edited = original;
    e.apply(edited.tokens_mut());
    auto o = read_output(encode_tokens(edited, {&original}));
    ASSERT_GE(o.size(), 9u) << e.what;
    EXPECT_TRUE(o[6].is_open() && o[6].text.empty()) << e.what;
  }
  TokenBuffer inner_edit = original;
  inner_edit.tokens_mut()[7].text = "\"t\"";
  auto o = read_output(encode_tokens(inner_edit, {&original}));
  ASSERT_EQ(o.size(), 11u);
  EXPECT_EQ(o[8].text, "group");  // `[ ]` unchanged
  EXPECT_EQ(o[8].host_index, 1u);

  // A token added at the end of the content.
  TokenBuffer longer;
  for (size_t i = 0; i < original.size(); ++i) {
    if (i == 10) longer.push(Token::punct(',', Spacing::Alone, Span{3}));
    longer.push(original[i]);
  }
  auto l = read_output(encode_tokens(longer, {&original}));
  EXPECT_TRUE(l[6].is_open() && l[6].text.empty());
  // Without the inputs nothing can be matched.
  EXPECT_EQ(read_output(encode_tokens(original)).size(), 14u);
}

// Runs the C entry and reads its output.
std::vector<Token> expand(uint32_t kind, const Wire& a, const Wire& b, int* rc = nullptr) {
  uint8_t* out = nullptr;
  size_t len = 0;
  int r = gulm_codegen_expand(kind, reinterpret_cast<const uint8_t*>(a.bytes.data()), a.bytes.size(),
                              reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(), &out, &len);
  if (rc) *rc = r;
  EXPECT_NE(out, nullptr);
  std::string bytes(reinterpret_cast<const char*>(out), len);
  gulm_codegen_free(out);
  return read_output(bytes);
}

// Whether `toks[at…]` is `::core::compile_error!{ literal }` with the
// spacing that makes the compiler read `::` twice.
bool is_compile_error(const std::vector<Token>& toks, size_t at) {
  if (toks.size() < at + 10) return false;
  const Token* t = &toks[at];
  return t[0].is_punct(':') && t[0].joint() && t[1].is_punct(':') && !t[1].joint() && t[2].is_ident("core") &&
         t[3].is_punct(':') && t[3].joint() && t[4].is_punct(':') && !t[4].joint() && t[5].is_ident("compile_error") &&
         t[6].is_punct('!') && !t[6].joint() && t[7].is_open(Delimiter::Brace) && t[8].is_literal() && t[9].is_close();
}

TEST(Entry, ErrorsStandBesideTheFunction) {
  Wire args;
  args.ident(1, "rewind").punct(',', false, 2).ident(3, "foo");
  Wire item;
  item.ident(4, "fn").ident(5, "f").open(0, 6, 7, 8).close().open(1, 9, 10, 11).close();
  int rc = -1;
  auto out = expand(0, args, item, &rc);
  EXPECT_EQ(rc, 0);
  // The unknown argument, then the function with its signature, whose body
  // is the error that stopped its expansion.
  for (size_t i = 0; i < 10; ++i)
    if (!out[i].is_close()) {
      EXPECT_EQ(out[i].span, Span{3});
    }
  EXPECT_TRUE(is_compile_error(out, 0));
  EXPECT_NE(out[8].text.find("unknown attribute argument `foo`"), std::string::npos) << out[8].text;
  ASSERT_GT(out.size(), 12u);
  EXPECT_TRUE(out[10].is_ident("fn") && out[11].is_ident("f"));
  EXPECT_EQ(out[11].span, Span{5});
  size_t body = 12;
  while (body < out.size() && !is_compile_error(out, body)) ++body;
  ASSERT_LT(body + 8, out.size());
  EXPECT_NE(out[body + 8].text.find("parse function requires return type"), std::string::npos);
}

// A host calls on whatever stack it has: an input nested as deep as the
// compiler's parser goes still expands on a thread with little stack left
// (the entry moves it to a stack of its own), and one nested deeper is an
// error at its deepest token, never a crash.
TEST(Entry, DeepInputOnASmallStack) {
  struct Run {
    int nots;
    std::vector<Token> out;
    int rc = -1;
  };
  auto call = [](void* p) -> void* {
    Run& r = *static_cast<Run*>(p);
    // `fn f ( input : & G ) -> R { ! ! … x }`
    Wire item;
    item.ident(1, "fn").ident(2, "f").open(0, 3, 3, 3).ident(4, "input").punct(':', false, 5);
    item.punct('&', false, 6).ident(7, "G").close().punct('-', true, 8).punct('>', false, 8).ident(9, "R");
    item.open(1, 10, 10, 10);
    for (int i = 0; i < r.nots; ++i) item.punct('!', false, 11);
    item.ident(12, "x").close();
    r.out = expand(0, Wire(), item, &r.rc);
    return nullptr;
  };
  // 4,500 levels take the readers more than the thread's 512 KiB, and the
  // compiler less than its own stack when it reads them back; 9,000 take
  // the readers past their bound.
  for (int nots : {4500, 9000}) {
    Run run{nots, {}};
    pthread_attr_t attr;
    pthread_t thread;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    ASSERT_EQ(pthread_create(&thread, &attr, call, &run), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(run.rc, 0);
    size_t errors = 0, res = 0, deep = 0;
    for (size_t i = 0; i < run.out.size(); ++i) {
      errors += is_compile_error(run.out, i);
      res += run.out[i].is_ident("___res");
      deep += run.out[i].is_literal() && run.out[i].text.find("nesting too deep") != std::string::npos;
    }
    if (nots == 4500) {
      EXPECT_EQ(errors, 0u);
      EXPECT_GT(res, 0u);
    } else {
      EXPECT_EQ(errors, 1u);
      EXPECT_EQ(deep, 1u);
    }
  }
}

TEST(Entry, MalformedInputBecomesAnErrorAtTheCallSite) {
  Wire bad;
  bad.close();
  // Item position for the attribute, expression position for `switch!`.
  auto item = expand(0, Wire(), bad);
  ASSERT_EQ(item.size(), 10u);
  EXPECT_TRUE(is_compile_error(item, 0));
  for (const Token& t : item)
    if (!t.is_close()) {
      EXPECT_EQ(t.span, Span::call_site());
    }
  auto expr = expand(1, bad, Wire());
  ASSERT_EQ(expr.size(), 12u);
  EXPECT_TRUE(expr[0].is_open(Delimiter::Brace));
  EXPECT_TRUE(is_compile_error(expr, 1));
  EXPECT_TRUE(expr[11].is_close());
  EXPECT_NE(expr[9].text.find("malformed"), std::string::npos) << expr[9].text;
}

TEST(Entry, UnknownKindIsAnErrorNotACrash) {
  auto out = expand(7, Wire(), Wire());
  ASSERT_EQ(out.size(), 12u);
  EXPECT_TRUE(is_compile_error(out, 1));
}

TEST(Entry, AScopeLeftInUseIsTheHostsPanic) {
  // Work that leaves something of the entry's scope in use when it ends, as
  // no expansion may: a tree made in it, or a scope opened inside it. The
  // host panics with the check's message (result 2), whatever the work
  // handed over; what is still in use stays valid.
  struct Left {
    syntax::NodeList tree;
    syntax::Scope* inner = nullptr;
  };
  using Work = std::string (*)(void*);
  const struct {
    Work work;
    const char* message;
  } cases[] = {
      {[](void* p) -> std::string {
         static_cast<Left*>(p)->tree.push_back(syntax::Node::leaf(Token::ident("kept_word")));
         return "wire";
       },
       "a syntax tree outlived the syntax::Scope it was made in"},
      {[](void* p) -> std::string {
         static_cast<Left*>(p)->inner = new syntax::Scope;
         return "wire";
       },
       "a syntax::Scope ended before the scopes opened inside it"},
  };
  for (const auto& c : cases) {
    Left left;
    uint8_t* out = nullptr;
    size_t len = 0;
    EXPECT_EQ(run_in_scope(0, c.work, &left, &out, &len), 2);
    ASSERT_NE(out, nullptr);
    const std::string message(reinterpret_cast<const char*>(out), len);
    gulm_codegen_free(out);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    if (!left.tree.empty()) {
      EXPECT_EQ(left.tree[0].tok.text, "kept_word");
    }
    // The scope left open is now outside every scope, and ends as usual.
    EXPECT_EQ(syntax::Scope::current(), left.inner);
    delete left.inner;
    EXPECT_EQ(syntax::Scope::current(), nullptr);
  }
}

}  // namespace
}  // namespace gulm::host
