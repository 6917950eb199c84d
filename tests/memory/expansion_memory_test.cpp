// Nothing outlives an expansion: the C entry, called the way a long-lived
// host calls it, gives back every byte that it allocated before it returns,
// whether the calls come on one thread, on a fresh thread each, or on
// several threads at once.
//
// Live bytes are counted by replacing the global allocation functions of
// this test program (the core allocates through them only, apart from the
// output buffer, which the caller frees). A thread may keep a bounded cache
// of chunks from one expansion to the next; it goes with the thread.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/entry.h"
#include "syntax/lex/lexer.h"
#include "base/scope.h"
#include "../cpp/host_wire.h"

namespace {

std::atomic<int64_t> live_bytes{0};

void* counted_new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  live_bytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted_new(n); }
void* operator new[](size_t n) { return counted_new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace {

using gulm::syntax::SourceMap;
using gulm::syntax::TokenBuffer;

// One call of the C entry: kind, the wire form of its streams, and what it
// must give back.
struct Call {
  uint32_t kind;
  std::string a, b;
  std::string out;  // the output of the first call, to compare later ones with
};

TokenBuffer lex_or_fail(std::string_view src, SourceMap& map) {
  auto r = gulm::syntax::lex(src, map);
  EXPECT_TRUE(r.ok()) << src;
  return r.ok() ? std::move(r).value() : TokenBuffer();
}

// A parser function of the kind users write, the `switch!` that its
// expansion hands the compiler next, and two malformed calls that end in
// error tokens. `name` names the function and a word of each call.
std::vector<Call> calls(const std::string& name = "item") {
  SourceMap map;
  auto wire2 = [&](uint32_t kind, std::string_view a, std::string_view b) {
    uint32_t literals = 0;
    Call c{kind, {}, {}, {}};
    c.a = gulm::testing::host_wire(lex_or_fail(a, map), literals);
    c.b = gulm::testing::host_wire(lex_or_fail(b, map), literals);
    return c;
  };
  return {
      wire2(0, "rewind",
            "/// A signed number or a word.\n"
            "pub fn " +
                name +
                "<I: AsRef<str>>(input: &mut Gulm<I>) -> Result<Item> {\n"
                "    let sign = opt(char_('-'))?;\n"
                "    let value = switch! {\n"
                "        d @ digits() if !d.is_empty() => Item::Number(sign.is_some(), d.parse().unwrap()),\n"
                "        w @ word() | w @ quoted(\"'\") => Item::Word(w.to_string()),\n"
                "        _ => return Err(Error::expected(\"an item\")),\n"
                "    };\n"
                "    let rest: Vec<_> = many(|i| { whitespace(i)?; tag(i, \",\") })?;\n"
                "    Ok(value.with(rest.len()))\n"
                "}"),
      wire2(1,
            "[____parse_parser_info; input; ____parse_parse_marker; Result<Item>]\n"
            "d @ digits() if !d.is_empty() => Item::Number(sign.is_some(), d.parse().unwrap()),\n"
            "w @ word() | w @ quoted(\"'\") => Item::Word(w.to_string()),\n" +
                name +
                "_end() => Item::End,\n"
                "_ => return Err(Error::expected(\"an item\")),",
            ""),
      wire2(0, "rewind, " + name, "fn f(input: &mut Gulm<&str>) -> Result<u8> { digit() }"),
      wire2(1, "[____parse_parser_info; input; ____parse_parse_marker; Result<u8>] x @ a() | y @ b() => " + name, ""),
  };
}

std::string expand(const Call& c) {
  uint8_t* out = nullptr;
  size_t len = 0;
  const int rc = gulm_codegen_expand(c.kind, reinterpret_cast<const uint8_t*>(c.a.data()), c.a.size(),
                                     reinterpret_cast<const uint8_t*>(c.b.data()), c.b.size(), &out, &len);
  EXPECT_EQ(rc, 0);
  std::string bytes = out != nullptr ? std::string(reinterpret_cast<const char*>(out), len) : std::string();
  gulm_codegen_free(out);
  return bytes;
}

// Whether a call gives what it gave the first time (its output is gone
// again when this returns).
bool same_output(const Call& c) { return expand(c) == c.out; }

class ExpansionMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    calls_ = calls();
    for (Call& c : calls_) c.out = expand(c);
    // The expansions did happen: the wrapper's name, the switch's attempt,
    // and the messages of the two errors.
    ASSERT_NE(calls_[0].out.find("____parse_parser_info"), std::string::npos);
    ASSERT_NE(calls_[1].out.find("begin_arm"), std::string::npos);
    ASSERT_NE(calls_[2].out.find("unknown attribute argument `item`"), std::string::npos);
    ASSERT_NE(calls_[3].out.find("captured name differs from declaration"), std::string::npos);
  }

  std::vector<Call> calls_;
};

// Live bytes less those of the bounded cache of chunks that a thread keeps
// from one expansion to the next.
int64_t live_beyond_cache() { return live_bytes.load() - int64_t(gulm::syntax::Scope::kept_bytes()); }

TEST_F(ExpansionMemory, OneThreadComesBackToTheStartAfterEachCall) {
  const int64_t kCacheBound =
      int64_t(gulm::syntax::detail::Chunks::kKeptChunks * gulm::syntax::detail::Chunks::kChunkBytes);
  ASSERT_LE(int64_t(gulm::syntax::Scope::kept_bytes()), kCacheBound);
  for (int round = 0; round < 50; ++round) {
    // New names in every round, as in a crate of many functions.
    const std::string name = "item" + std::to_string(round);
    const std::vector<Call> fresh = calls(name);
    for (size_t k = 0; k < fresh.size(); ++k) {
      const int64_t before = live_beyond_cache();
      {
        const std::string out = expand(fresh[k]);
        // The last call's error message names nothing.
        ASSERT_TRUE(k + 1 == fresh.size() ? !out.empty() : out.find(name) != std::string::npos) << "call " << k;
      }
      ASSERT_EQ(live_beyond_cache(), before) << "round " << round << ", call " << k;
    }
    for (const Call& c : calls_) {
      const int64_t before = live_beyond_cache();
      ASSERT_TRUE(same_output(c)) << "kind " << c.kind;
      ASSERT_EQ(live_beyond_cache(), before) << "round " << round << ", kind " << c.kind;
    }
    ASSERT_LE(int64_t(gulm::syntax::Scope::kept_bytes()), kCacheBound);
  }
}

TEST_F(ExpansionMemory, AFreshThreadPerCallLeavesNothingBehind) {
  // The first thread sets up what the thread machinery keeps for later ones.
  std::thread([] {}).join();
  for (int round = 0; round < 20; ++round) {
    for (const Call& c : calls_) {
      const int64_t before = live_bytes.load();
      bool same = false;
      std::thread([&] { same = same_output(c); }).join();
      ASSERT_TRUE(same) << "kind " << c.kind;
      ASSERT_EQ(live_bytes.load(), before) << "round " << round << ", kind " << c.kind;
    }
  }
}

TEST_F(ExpansionMemory, ThreadsExpandingAtOnceAreIndependent) {
  std::thread([] {}).join();
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  const int64_t before = live_bytes.load();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < 40; ++round) {
        // Each thread goes through the calls in its own order.
        const Call& c = calls_[size_t(round + t) % calls_.size()];
        if (!same_output(c)) ++mismatches[size_t(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(live_bytes.load(), before);
}

}  // namespace
