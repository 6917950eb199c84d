//! The `#[parser]` attribute and the `switch!` macro of the `gulm`
//! parser-combinator runtime.
//!
//! Use them through the `gulm` crate, which re-exports both and whose
//! documentation has runnable examples. This crate only carries token
//! streams across to its C++ core (`src/host/wire.def` documents the wire
//! format) and rebuilds the tokens that come back.
//!
//! Every expansion is a pure function of the tokens it is given. When the
//! input is malformed, the output holds `::core::compile_error!`
//! invocations at the offending tokens, so the compiler reports each
//! problem where it is, and the annotated function stays in the program
//! with its signature (expanded as far as the errors allow, or with the
//! error as its body), so that its callers still find it. The crate's `gulm-expand` binary (feature `viewer`:
//! `cargo install --path gulm_codegen --features viewer`) prints what both
//! macros make of a source file.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Turns a function written in direct style into a parser function.
///
/// Put it on a function whose first parameter is the input, a named
/// parameter of reference type (normally `input: &mut Gulm<I>`), and which
/// declares a return type (normally `gulm::Result<T>`). Free functions and
/// associated functions without `self` qualify, at any depth of modules,
/// impl blocks and function bodies.
///
/// ```ignore
/// use gulm::{digit, parser, Gulm, Result};
///
/// #[parser(rewind)]
/// fn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
///     Ok((digit()?, digit()?))
/// }
/// ```
///
/// # Arguments
///
/// None, or any of these, separated by `,`:
///
/// - `rewind`: when the function fails, the input goes back to where the
///   function started;
/// - `peek`: when the function succeeds, the input goes back to where it
///   started (a look-ahead);
/// - `raw`: the runtime is named `crate` instead of `gulm` (for parser
///   functions inside the runtime itself), and the body's value must already
///   have the declared return type.
///
/// # What it does to the body
///
/// - Each `?` gives the input to the first function call in its operand and
///   converts the operand's error: `digit()?` becomes
///   `digit(input).map_err::<_, fn(_) -> _>(|e| e.into())?`, `tag("x")?`
///   becomes `tag(input, "x").map_err::<_, fn(_) -> _>(|e| e.into())?`. The
///   conversion is the method call `e.into()`, in a closure passed as a
///   function pointer, which the compiler checks faster than a closure of
///   its own type at every `?`; the operand's `map_err` takes the error and
///   the function as its generic parameters, as those of `Result` and
///   `Poll<Result>` do. Calls that no `?` is waiting for, method calls and
///   macros never receive the input.
/// - The input is not written in those calls: `digit(input)?` (or
///   `digit(&mut *input)?`) is an error at `digit` ("the input is passed to
///   this call by the `parser` attribute"). To call a parser on another input, bind its result
///   without `?` and apply `?` to the variable:
///   `let theirs = digit(&mut other); let d = theirs?;`.
/// - Every `switch!` and every macro whose name starts with `parse_` gets the
///   function's context in front of its arguments, a bracket group
///   `[____parse_parser_info; input; ____parse_parse_marker; Output]`,
///   through which it reaches the input, the function's description, where
///   the function started, and its return type.
/// - The tokens of other macros are left alone: a `?` inside `vec![…]` or
///   `format!(…)` does not receive the input.
///
/// # What it expands to
///
/// The function keeps its signature and attributes, gains
/// `#[allow(clippy::all, clippy::pedantic, clippy::nursery)]` in front and
/// `#[inline]` after its attributes (unless one of them is an inline
/// attribute of its own, `#[inline(never)]` or `#[inline(always)]` for
/// instance, also inside a `cfg_attr`: the function's choice stands), and
/// its body is wrapped. For
/// `#[parser(rewind)] fn f(input: &mut Gulm<&str>) -> Result<char> { BODY }`
/// the new body is:
///
/// ```text
/// let ___info = gulm::input::ParserInfo { name: "f", raw: false };
/// if let Some(ref mut ___debugger) = input.options.debugger {
///     ___debugger.on_entry(&___info);
/// }
/// let mut ___mark = gulm::input::Input::mark(input, &___info);
/// let mut ___res: Result<char> =
///     (|____parse_parser_info: &gulm::input::ParserInfo,
///       ____parse_parse_marker: &mut _|
///      -> Result<char> {
///         use gulm::result::IntoResult;
///         IntoResult::into_result(BODY)        // BODY as rewritten above
///     })(&___info, &mut ___mark);
/// match ___res {
///     Ok(_) => {}                              // `peek` rewinds here
///     Err(ref mut ___e) if input.options.stacked_context => {
///         let ___ctxt = gulm::input::Input::context(input, ___mark);
///         ___e.push_info(___info, ___ctxt);
///         <Gulm<&str> as gulm::input::Rewind>::rewind_to(input, ___mark);   // `rewind`
///     }
///     Err(_) => {
///         <Gulm<&str> as gulm::input::Rewind>::rewind_to(input, ___mark);   // `rewind`
///     }
/// }
/// if input.options.debugger.is_some() {
///     let ___ctxt = gulm::input::Input::context(input, ___mark);
///     if let Some(ref mut ___debugger) = input.options.debugger {
///         ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
///     }
/// }
/// ___res
/// ```
///
/// The body runs inside a closure, so `return` and `?` in it leave only the
/// closure and the steps after it always run. The closure declares the
/// function's return type, unless that type holds `impl Trait` (which a
/// closure cannot declare), so that `return` and `?` are checked against
/// it; `___res` states it as well, with `_` for each `impl Trait`. A body
/// that is a single expression is handed to `into_result` without its
/// braces. A body whose value diverges by its syntax (a `return`, a `loop`
/// without `break`, `todo!()`, `unimplemented!()`, `unreachable!()`,
/// `panic!(…)`, `parse_error!(…)` or `parse_expected!()` at its end) is the
/// closure's body as it stands, without `into_result`, so a sketch with
/// `todo!()` compiles. So is a body that ends in an expression and a `;`
/// (`Ok(c);`): the compiler reports it against the declared type, as by
/// hand, with the help to remove the `;`. Names that the wrapper declares start with three
/// underscores and cannot meet the user's; those it shares with the body's
/// macros resolve to each other however `macro_rules!` put the function
/// together.
///
/// # Errors
///
/// Each is reported at the token named. The function stays in the program
/// with its signature, so that its callers still find it: the argument
/// mistakes and the attribute written twice leave out what they name and
/// the function is expanded with the rest; any other mistake makes the
/// error the function's body, which the compiler takes for a value of any
/// type, so it reports nothing more about the function or its callers. An
/// item that is not a function stays as it is. A call that passes the input
/// by hand is reported at the call, which stays as written, and the rest of
/// the body is expanded as usual.
///
/// | Problem | Message | Where |
/// |---|---|---|
/// | an argument other than the three | "unknown attribute argument `foo`", with the help "supported arguments are: `rewind`, `peek`" | the argument |
/// | an argument given twice | "repeated attribute argument `rewind`" | the second one |
/// | arguments not separated by `,` | "expected `,`" | the token after the argument |
/// | an argument that is not a word | "expected identifier" | the argument |
/// | the attribute written twice | "the `parser` attribute is applied more than once" | the second one's `#` |
/// | the item is not a function | "`parser` attribute only supports functions" | the item's first token |
/// | a function without a body | "a `parser` function needs a body" | its `;` |
/// | no `->` return type | "parse function requires return type" | `fn`, or the qualifier before it (`async`, `const`, …) |
/// | no parameter | "parsing functions require at least one input" | the parameter list |
/// | the first parameter is a receiver, is not a plain name, or is not of reference type | "invalid type for parser input" | that parameter |
/// | the first parameter is `self` (`&self`, …), or a later parameter takes the input (`&mut Gulm<I>`) | "invalid type for parser input", with a help to take the input first | that parameter |
/// | the first parameter is the input by value (`input: Gulm<I>`) | "invalid type for parser input", with a help to take it by mutable reference, `&mut Gulm<…>` | that parameter |
/// | the first parameter binds by `ref` (`ref input: &mut Gulm<I>`) | "invalid type for parser input", with the help "the input parameter binds the reference itself: remove `ref`" | `ref` |
/// | the first parameter refers to a `Box` (`&mut Box<Gulm<I>>`) | "invalid type for parser input", with a help to take `&mut Gulm<…>` | `Box` |
/// | the first parameter refers to the text or bytes themselves (`&mut &str`, `&mut [u8]`, `&mut String`, `&mut Vec<u8>`) | "invalid type for parser input", with a help to take `&mut Gulm<…>` and make one where the parser is called | the type behind the reference |
/// | the first parameter is a shared reference to `Gulm` (`&Gulm<I>`) | "the parser input must be a mutable reference (`&mut`)" | its `&` |
/// | the return type is certainly no `Result`: `Option<T>`, `()` or another tuple, a reference, slice, array, pointer or `!`, `bool`, `char`, `String` or a number | "a `parser` function must return a `Result`", with the help to declare `gulm::Result<T>` or `Result<T, E>` | the return type |
/// | a call under `?` that passes the input itself, `digit(input)?` or `digit(&mut *input)?` | "the input is passed to this call by the `parser` attribute: remove the argument `input`" (or `` `&mut *input` ``), with a help on calling a parser on another input | the call |
/// | a `const fn` | "a `parser` function cannot be `const`: its wrapper calls functions that are not `const`" | `const` |
/// | `.await` in an `async fn` (outside the async blocks and closures of its body) | "`.await` cannot be used in a `parser` function: the body runs in a closure, which is not `async`" | the first `await` |
/// | nesting deeper than the readers take | "nesting too deep" | the deepest token |
///
/// A body that does not read (a syntax error) is the compiler's to report,
/// and it has done so before the attribute runs: the attribute adds no
/// error of its own, and the function keeps its signature with a body that
/// never returns.
///
/// Type errors in the generated code are left to the compiler, which reports
/// them at the tokens they stand for: an inserted `input` at the input
/// parameter, a `map_err` at its `?` operand, a rewind at its `rewind` or
/// `peek` keyword, the conversion of the body's value at the body's last
/// expression (or its closing brace), the rest of the wrapper at the
/// function. Mistakes in the body are reported where they are, on the same
/// line as in the function written by hand: a value of the wrong type at the
/// `return` that returns it or at the last expression. A value that is no
/// `Result` at all (`digit()?` where `Ok(digit()?)` was meant) is "the body
/// of a parser function gives `char`, not a `Result`", labelled with the
/// advice to wrap it in `Ok(…)` (from Rust 1.78, which reads the runtime's
/// `#[diagnostic::on_unimplemented]`; older compilers say that `char` does
/// not implement `IntoResult`).
///
/// An `impl From<MyError> for gulm::Error` anywhere in the crate gives the
/// conversion under every `?` two targets to choose from, and the compiler
/// asks for annotations at each ("type annotations needed"). Write
/// `impl Into<gulm::Error> for MyError` instead: it adds no `From` impl, and
/// a `Result<T, MyError>` under `?` converts through it.
///
/// Items declared in the body are rewritten with the function's input, except
/// `#[parser]` functions: those are expanded on their own, with their own
/// input parameter.
#[proc_macro_attribute]
pub fn parser(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Kind::Parser, args, Some(item))
}

/// A `match` whose arm conditions are parser calls, for use inside
/// `#[parser]` functions.
///
/// ```ignore
/// let kind = switch! {
///     d @ digit() if d != '0' => Kind::Number(d),
///     c @ char_('+') | c @ char_('-') => Kind::Sign(c),
///     tag("//") => Kind::Comment,
///     _ if input.rest().is_empty() => Kind::End,
///     _ => Kind::Other,
/// };
/// ```
///
/// # Arms
///
/// Arms are separated by `,` (a trailing one is allowed) and have the form
/// `PATTERN [if GUARD] => EXPRESSION`. A pattern is `_`, or one or more
/// parser calls separated by `|`, each written without its input and
/// optionally bound to a name with `name @ call(args)`. The alternatives of
/// one arm bind the same name or none.
///
/// At run time the arms are tried in order, and within an arm the calls from
/// left to right. Each call receives the input as its first argument; the
/// first one that returns `Ok` (and whose guard then holds, with the name
/// bound to the `Ok` value) selects its arm, whose expression is the value
/// of the whole `switch!`. A `_` arm is taken when its guard holds, or
/// always without a guard; it must then be the last arm. When no arm is
/// taken the value is `()`, so a `switch!` without a final `_` arm only
/// compiles where its arms are of unit type.
///
/// While a call is tried, the input's `emit_error` flag is `false`, so that
/// the runtime's primitives do not format messages for errors that are
/// dropped; it is restored after every attempt.
///
/// # Commitment
///
/// A call that fails where it started did not match, and the next call is
/// tried: the runtime's primitives consume nothing when they fail, and a
/// parser declared with `rewind` goes back to where it started. A call that
/// fails after consuming input (a `parse_error!` after reading, an
/// expectation further on), or through `cut`, ends the switch with its
/// failure: no later arm runs, not even `_`, and the `#[parser]` function
/// around the switch returns the failure, with its message. A failure after
/// nothing but whitespace that only says what was expected did not match,
/// as in the runtime's combinators. The switch never rewinds the input.
///
/// With `escape` reading `\` and then failing with `parse_error!` on a
/// letter it does not know, the string `"C:\qdir"` fails at the `q` with
/// the escape's message rather than reading as `C:dir`:
///
/// ```ignore
/// let c = switch! {
///     c @ escape() => c,     // `\q` ends the switch with the escape's error
///     c @ any() => c,        // tried only when `escape` consumed nothing
/// };
/// ```
///
/// To let the next arm try what an arm read, declare the arm's parser with
/// `#[parser(rewind)]`: it fails where it started, and the switch goes on.
///
/// The failure is returned from the function body the switch stands in (a
/// closure around a switch gets it, as it would a `return`), converted
/// with `Into` to its error type. A failure of the runtime's `Error` gets the message
/// it was made without while the arm ran muted; an error type of one's own
/// is returned as the arm's parser made it. The runtime's `arm` module has
/// the whole example.
///
/// Inside the arms' expressions, calls under `?`, `parse_…` macros and
/// nested `switch!` invocations receive the input as they do in the body of
/// a `#[parser]` function. Guards and the arguments of the pattern calls are
/// left as written.
///
/// # What it expands to
///
/// An `if let` chain. `x @ p(1) => e(x), _ => z` becomes:
///
/// ```text
/// {
///     let mut ___failure = None;
///     if let Some(___error) = ___failure {
///         return Err(___error);
///     }
///     if let Some(x) = {
///         if let None = ___failure {
///             input.begin_arm().with(p(input, 1)).end(input, &mut ___failure)
///         } else {
///             None
///         }
///     } {
///         e(x)
///     } else {
///         match ___failure {
///             None => z,
///             Some(___error) => return Err(___error),
///         }
///     }
/// }
/// ```
///
/// `begin_arm` marks where the arm starts and switches the input's
/// `emit_error` off; `end` sets it back and gives the call's value, or
/// `None` when the call did not match; when
/// its failure ends the switch (see Commitment), `end` puts the failure,
/// converted with `into` to the parser's error type, in `___failure`: the
/// attempts after it do not call their parsers, and the end of the chain
/// returns it. (The first `if`, never taken, gives `___failure` that type
/// before the attempts use it, which keeps the chain cheap to check.)
///
/// An arm with a guard matches `Some(x) if GUARD` on the attempt instead,
/// an unnamed call binds `___`, a `_` arm with a guard becomes
/// `if GUARD { … }` (`if ___failure.is_none() && (GUARD)` after an arm with
/// calls), and an arm with several calls one `else if let` per call. Each
/// arm goes on from the one before with `else if`, as a chain written by
/// hand does, so that the chain nests no deeper with more arms. A switch
/// without calls is the chain alone, and one whose only arm is `_` its
/// expression.
///
/// # Errors
///
/// Each is reported at the offending token, and the `switch!` is replaced by
/// a block of the errors alone, which takes the type of an error, so that
/// the place where the `switch!` stands reports nothing more:
///
/// | Problem | Message |
/// |---|---|
/// | used outside a `#[parser]` function, or in a closure given to a call under `?` | "expected square brackets" (the context is missing), with a help to put the `switch!` in a `#[parser]` function of its own |
/// | no arm | "unexpected end of input, switch cannot be empty" |
/// | an unguarded `_` before the last arm | "unguarded `_` can only appear as the last case" |
/// | a call pattern that is not a call | "expected parentheses" |
/// | arms not separated | "expected `,`"; a missing arrow "expected `=>`" |
/// | `y @ q()` after `x @ p()` in one arm | "captured name differs from declaration", with a note "declared here" at `x` |
/// | `q()` after `x @ p()` in one arm | "expected capture name due to previous declaration", with a note "declared here" |
/// | `#[cfg(…)]` or `#[cfg_attr(…)]` on an arm or a call | "`cfg` is not supported on `switch!` arms" at its `#`, with a help |
/// | any other attribute there | "attributes are not supported on `switch!` arms" at its `#` |
/// | a doc comment after the last arm | "doc comment is not followed by an arm" |
/// | a call that passes the input itself (`d @ digit(input)`, `d @ digit(&mut *input)`) | "the input is passed to this call by `switch!`: remove the argument `input`" (or `` `&mut *input` ``) at the call |
///
/// Doc comments on arms (`///` or `#[doc = "…"]`) are accepted and dropped,
/// like other comments. A `#[cfg]` is refused rather than honoured: the
/// macro cannot know which options the crate is built with, and no branch of
/// the `if` chain can carry an attribute that the compiler would evaluate.
#[proc_macro]
pub fn switch(body: TokenStream) -> TokenStream {
    expand(Kind::Switch, body, None)
}

extern "C" {
    fn gulm_codegen_expand(
        kind: u32,
        a: *const u8,
        a_len: usize,
        b: *const u8,
        b_len: usize,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> i32;
    fn gulm_codegen_free(p: *mut u8);
}

// The wire's numbers (`Kind`, `Status`, `Tag` and the delimiters), written
// by build.rs from `src/host/wire.def`, which the C++ core includes too.
include!(concat!(env!("OUT_DIR"), "/wire.rs"));

// The code below runs for every token of every expansion, and a user's
// crate builds procedural macros without optimisation, in release builds
// too (cargo's build-override profile). So it is written to cost little as
// it stands: records copied in and fields read out through a pointer after
// one bounds check, macros instead of small helper functions, no iterator
// adaptors or closures on the way of each token, no allocation for a
// token, and a failure that is one small `Copy` value until it is
// reported. Nor does it check again what the core has checked: the core
// refuses identifiers and punctuation that the compiler would not make on
// the way in (`decode_tokens` in `src/host/bridge.cpp`) and writes only
// those and its own, so the texts that come back are made into tokens as
// they stand.

/// The spans, literals and groups of one call, indexed by the wire records.
struct Tables {
    spans: Vec<Span>,
    literals: Vec<Literal>,
    groups: Vec<Group>,
}

fn expand(kind: Kind, a: TokenStream, b: Option<TokenStream>) -> TokenStream {
    let mut tables =
        Tables { spans: Vec::with_capacity(256), literals: Vec::with_capacity(16), groups: Vec::with_capacity(32) };
    tables.spans.push(Span::call_site());
    let mut wa = Out::with_capacity(256);
    flatten(a, &mut tables, &mut wa);
    let mut wb = Out::with_capacity(4096);
    if let Some(b) = b {
        flatten(b, &mut tables, &mut wb);
    }
    let (wa, wb) = (wa.finish(), wb.finish());

    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // SAFETY: the buffers outlive the call; the core writes a buffer it
    // allocated to `out`, which is released below with its own free.
    let rc = unsafe {
        gulm_codegen_expand(kind as u32, wa.as_ptr(), wa.len(), wb.as_ptr(), wb.len(), &mut out, &mut out_len)
    };
    match Status::of(rc) {
        Some(Status::Panic) if !out.is_null() => {
            // The core gave up for a reason that is not the user's; the
            // compiler reports the panic at the macro invocation.
            // SAFETY: as below, `out_len` bytes at `out`.
            let msg = String::from_utf8_lossy(unsafe { std::slice::from_raw_parts(out, out_len) }).into_owned();
            unsafe { gulm_codegen_free(out) };
            panic!("{msg}");
        }
        Some(Status::Expanded) if !out.is_null() => {}
        _ => {
            if !out.is_null() {
                unsafe { gulm_codegen_free(out) };
            }
            return internal_error(kind, "the code generator failed");
        }
    }
    let rebuilt = {
        // SAFETY: the core returned `out_len` initialised bytes at `out`.
        let bytes = unsafe { std::slice::from_raw_parts(out, out_len) };
        rebuild(bytes, &tables).map_err(|f| f.message(bytes))
    };
    unsafe { gulm_codegen_free(out) };
    match rebuilt {
        Ok(ts) => ts,
        Err(msg) => internal_error(kind, &msg),
    }
}

/// `v` as four little-endian bytes.
#[inline(always)]
fn le(v: u32) -> [u8; 4] {
    [v as u8, (v >> 8) as u8, (v >> 16) as u8, (v >> 24) as u8]
}

/// The records being written for the core. A record is stored with one
/// copy of its bytes through the pointer kept here, instead of
/// `Vec::extend_from_slice`, which without optimisation is a chain of calls
/// and checks for every record.
struct Out {
    buf: Vec<u8>,
    /// `buf`'s allocation and its capacity; the bytes before `len` are
    /// written, and `buf`'s own length stays 0 until `finish`.
    ptr: *mut u8,
    cap: usize,
    len: usize,
}

impl Out {
    fn with_capacity(n: usize) -> Out {
        let mut buf = Vec::with_capacity(n);
        Out { ptr: buf.as_mut_ptr(), cap: buf.capacity(), buf, len: 0 }
    }

    /// Makes room for `n` more bytes.
    #[cold]
    fn grow(&mut self, n: usize) {
        // SAFETY: the first `len` bytes are written, and `len <= cap`.
        unsafe { self.buf.set_len(self.len) };
        self.buf.reserve(n);
        self.ptr = self.buf.as_mut_ptr();
        self.cap = self.buf.capacity();
    }

    /// The bytes written.
    fn finish(&mut self) -> &[u8] {
        // SAFETY: as in `grow`.
        unsafe { self.buf.set_len(self.len) };
        &self.buf
    }
}

/// Appends the record `rec` to `out`.
#[inline(always)]
fn put<const N: usize>(out: &mut Out, rec: [u8; N]) {
    if out.cap - out.len < N {
        out.grow(N);
    }
    // SAFETY: `ptr` has room for `N` more bytes after `len` (checked above),
    // and an array of bytes needs no alignment.
    unsafe { *(out.ptr.wrapping_add(out.len) as *mut [u8; N]) = rec };
    out.len += N;
}

impl std::fmt::Write for Out {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        let n = s.len();
        if self.cap - self.len < n {
            self.grow(n);
        }
        // SAFETY: as in `put`, for `n` bytes that do not overlap `s`.
        unsafe { std::ptr::copy_nonoverlapping(s.as_ptr(), self.ptr.wrapping_add(self.len), n) };
        self.len += n;
        Ok(())
    }
}

// Writes what the token `$t` prints to the Out `$out`, after its length.
macro_rules! put_text {
    ($out:ident, $t:expr) => {{
        use std::fmt::Write;
        put($out, [0, 0, 0, 0]);
        let at = $out.len;
        let _ = write!($out, "{}", $t);
        let n = le(($out.len - at) as u32);
        // SAFETY: the four bytes before `at` were written by the `put` above.
        unsafe { *($out.ptr.wrapping_add(at - 4) as *mut [u8; 4]) = n };
    }};
}

/// Writes the records of `ts` to `out`, and its spans, literals and groups to
/// `tables`.
fn flatten(ts: TokenStream, tables: &mut Tables, out: &mut Out) {
    for tt in ts {
        match tt {
            TokenTree::Ident(i) => {
                let s = le(tables.spans.len() as u32);
                tables.spans.push(i.span());
                put(out, [Tag::Ident as u8, s[0], s[1], s[2], s[3]]);
                put_text!(out, i);
            }
            TokenTree::Punct(p) => {
                let s = le(tables.spans.len() as u32);
                tables.spans.push(p.span());
                let tag = if p.spacing() == Spacing::Joint { Tag::PunctJoint } else { Tag::PunctAlone };
                put(out, [tag as u8, p.as_char() as u8, s[0], s[1], s[2], s[3]]);
            }
            TokenTree::Literal(l) => {
                let s = le(tables.spans.len() as u32);
                tables.spans.push(l.span());
                let k = le(tables.literals.len() as u32);
                put(out, [Tag::Literal as u8, s[0], s[1], s[2], s[3], k[0], k[1], k[2], k[3]]);
                put_text!(out, l);
                tables.literals.push(l);
            }
            TokenTree::Group(g) => {
                let d = delimiter_number!(g.delimiter());
                let first = tables.spans.len() as u32;
                tables.spans.push(g.span());
                tables.spans.push(g.span_open());
                tables.spans.push(g.span_close());
                let (a, b, c) = (le(first), le(first + 1), le(first + 2));
                put(out, [Tag::Open as u8, d, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3]]);
                let stream = g.stream();
                tables.groups.push(g);
                flatten(stream, tables, out);
                put(out, [Tag::Close as u8]);
            }
        }
    }
}

/// Set in an output span index: the span is the call site's, located where
/// the indexed span is. Such a span reads as coming from this expansion
/// (lints that spare generated code spare it) while errors still point at
/// the user's source.
const EXPANSION_BIT: u32 = 0x8000_0000;

/// The value of a string literal written `"…"` with only letters, digits,
/// `_` and `#` inside (such as a function's name), which `Literal::string`
/// writes back exactly so.
fn plain_string(text: &str) -> Option<&str> {
    let b = text.as_bytes();
    let n = b.len();
    if n < 2 || b[0] != b'"' || b[n - 1] != b'"' {
        return None;
    }
    let mut i = 1;
    while i + 1 < n {
        let c = b[i];
        if !(c.is_ascii_alphanumeric() || c == b'_' || c == b'#') {
            return None;
        }
        i += 1;
    }
    Some(&text[1..n - 1])
}

/// Why the core's output could not be read back, a fault of the plug-in that
/// becomes an internal error: the record's offset and what was wrong there.
#[derive(Clone, Copy)]
struct Fault {
    at: usize,
    what: FaultKind,
}

#[derive(Clone, Copy)]
enum FaultKind {
    Truncated,
    UnknownRecord(u8),
    SpanIndex(u32),
    LiteralIndex(u32),
    GroupIndex(u32),
    IdentIndex(u32),
    Delimiter(u8),
    NotUtf8,
    /// A new literal, whose text of `len` bytes is at `at`.
    NotLiteral(usize),
    NeverOpened,
    LeftOpen,
}

impl Fault {
    /// The message of the internal error, with the text from the output
    /// `bytes` where the fault is about one.
    fn message(self, bytes: &[u8]) -> String {
        match self.what {
            FaultKind::Truncated => "truncated token buffer".into(),
            FaultKind::UnknownRecord(b) => format!("unknown token record {b}"),
            FaultKind::SpanIndex(i) => format!("span index {i} out of range"),
            FaultKind::LiteralIndex(i) => format!("literal index {i} out of range"),
            FaultKind::GroupIndex(i) => format!("group index {i} out of range"),
            FaultKind::IdentIndex(i) => format!("identifier index {i} out of range"),
            FaultKind::Delimiter(d) => format!("unknown delimiter {d}"),
            FaultKind::NotUtf8 => "token text is not UTF-8".into(),
            FaultKind::NotLiteral(len) => {
                let text = bytes.get(self.at..self.at + len).unwrap_or_default();
                format!("`{}` is not a literal", String::from_utf8_lossy(text))
            }
            FaultKind::NeverOpened => "group closed that was never opened".into(),
            FaultKind::LeftOpen => "group left open".into(),
        }
    }
}

/// The output of the core being read back: its bytes (also as a pointer,
/// read through after each bounds check), how far the reading is, the
/// call's tables that its records index, the call site's spans located at
/// spans of the tables, each made the first time a record asks for it (the
/// same few spans stand for most of the generated tokens) and found by
/// `located_at[k]`, 0 for none made yet at span `k`, else one more than its
/// place in `located`, the identifiers made so far, which later records
/// copy, and the trees read so far: the whole output's, then those of each
/// group still open.
struct Wire<'a> {
    bytes: &'a [u8],
    ptr: *const u8,
    pos: usize,
    spans: &'a [Span],
    literals: &'a [Literal],
    groups: &'a [Group],
    located_at: &'a mut [u32],
    located: Vec<Span>,
    idents: Vec<Ident>,
    trees: Vec<TokenTree>,
}

// The readers of a record's fields. Macros rather than methods: a procedural
// macro is built without optimisation, so a call for each field would not be
// inlined, and a field is read with one load through the pointer after one
// bounds check rather than a checked index for each of its bytes. Each
// returns from the record function it is used in when the bytes run out or
// do not make sense. The record functions themselves are
// `#[inline(always)]`, which holds without optimisation too, and their
// results are matched rather than taken with `?`, whose conversion is a
// call of its own in such a build.

// The failure `$what` at the reading position.
macro_rules! fault {
    ($w:ident, $what:expr) => {
        return Err(Fault { at: $w.pos, what: $what })
    };
}
// Fails unless `$n` more bytes follow.
macro_rules! need {
    ($w:ident, $n:expr) => {
        if $w.bytes.len() - $w.pos < $n {
            fault!($w, FaultKind::Truncated);
        }
    };
}
// The next u32.
macro_rules! u32_next {
    ($w:ident) => {{
        need!($w, 4);
        // SAFETY: four bytes follow `pos` (checked above), and an array of
        // bytes needs no alignment.
        let b = unsafe { *($w.ptr.wrapping_add($w.pos) as *const [u8; 4]) };
        $w.pos += 4;
        b[0] as u32 | (b[1] as u32) << 8 | (b[2] as u32) << 16 | (b[3] as u32) << 24
    }};
}
// The next byte.
macro_rules! u8_next {
    ($w:ident) => {{
        need!($w, 1);
        // SAFETY: a byte follows `pos` (checked above).
        let v = unsafe { *$w.ptr.wrapping_add($w.pos) };
        $w.pos += 1;
        v
    }};
}
// The span whose index comes next.
macro_rules! span_next {
    ($w:ident) => {{
        let i = u32_next!($w);
        let k = (i & !EXPANSION_BIT) as usize;
        if k >= $w.spans.len() {
            fault!($w, FaultKind::SpanIndex(i));
        }
        if i & EXPANSION_BIT == 0 {
            $w.spans[k]
        } else {
            let n = $w.located_at[k] as usize;
            if n != 0 {
                $w.located[n - 1]
            } else {
                let s = Span::call_site().located_at($w.spans[k]);
                $w.located.push(s);
                $w.located_at[k] = $w.located.len() as u32;
                s
            }
        }
    }};
}
// The text that comes next, after its length.
macro_rules! text_next {
    ($w:ident) => {{
        let len = u32_next!($w) as usize;
        need!($w, len);
        let at = $w.pos;
        $w.pos += len;
        match std::str::from_utf8(&$w.bytes[at..at + len]) {
            Ok(t) => t,
            Err(_) => return Err(Fault { at, what: FaultKind::NotUtf8 }),
        }
    }};
}

/// An identifier record, after its tag.
#[inline(always)]
fn read_ident(w: &mut Wire) -> Result<(), Fault> {
    let span = span_next!(w);
    let text = text_next!(w);
    // A raw identifier is written with its `r#`, which `new_raw` leaves out.
    let b = text.as_bytes();
    let i = if b.len() > 2 && b[0] == b'r' && b[1] == b'#' {
        Ident::new_raw(&text[2..], span)
    } else {
        Ident::new(text, span)
    };
    w.idents.push(i.clone());
    w.trees.push(TokenTree::Ident(i));
    Ok(())
}

/// A record of an identifier made before, after its tag.
#[inline(always)]
fn read_ident_again(w: &mut Wire) -> Result<(), Fault> {
    let span = span_next!(w);
    let k = u32_next!(w) as usize;
    let idents: &[Ident] = &w.idents;
    if k >= idents.len() {
        fault!(w, FaultKind::IdentIndex(k as u32));
    }
    let mut i = idents[k].clone();
    i.set_span(span);
    w.trees.push(TokenTree::Ident(i));
    Ok(())
}

/// A punctuation record, after its tag.
#[inline(always)]
fn read_punct(w: &mut Wire, spacing: Spacing) -> Result<(), Fault> {
    let c = u8_next!(w);
    let span = span_next!(w);
    let mut p = Punct::new(c as char, spacing);
    p.set_span(span);
    w.trees.push(TokenTree::Punct(p));
    Ok(())
}

/// A record of a literal of the host's table, after its tag.
#[inline(always)]
fn read_literal(w: &mut Wire) -> Result<(), Fault> {
    let span = span_next!(w);
    let i = u32_next!(w);
    if i as usize >= w.literals.len() {
        fault!(w, FaultKind::LiteralIndex(i));
    }
    let mut l = w.literals[i as usize].clone();
    l.set_span(span);
    w.trees.push(TokenTree::Literal(l));
    Ok(())
}

/// A record of a new literal, after its tag.
#[inline(always)]
fn read_new_literal(w: &mut Wire) -> Result<(), Fault> {
    let span = span_next!(w);
    let text = text_next!(w);
    let mut l: Literal = match plain_string(text) {
        // No escapes to read: the same literal without asking the compiler
        // to read its text.
        Some(value) => Literal::string(value),
        None => match text.parse() {
            Ok(l) => l,
            Err(_) => return Err(Fault { at: w.pos - text.len(), what: FaultKind::NotLiteral(text.len()) }),
        },
    };
    l.set_span(span);
    w.trees.push(TokenTree::Literal(l));
    Ok(())
}

/// A record that opens a group, after its tag: the group's delimiter and
/// span.
#[inline(always)]
fn read_open(w: &mut Wire) -> Result<(Delimiter, Span), Fault> {
    let delim = delimiter_or!(u8_next!(w), d => fault!(w, FaultKind::Delimiter(d)));
    Ok((delim, span_next!(w)))
}

/// A record of a host's group, after its tag: the group is handed back as
/// the compiler's own object, which keeps the meaning of the invisible
/// groups inside it.
#[inline(always)]
fn read_host_group(w: &mut Wire) -> Result<(), Fault> {
    let i = u32_next!(w);
    if i as usize >= w.groups.len() {
        fault!(w, FaultKind::GroupIndex(i));
    }
    w.trees.push(TokenTree::Group(w.groups[i as usize].clone()));
    Ok(())
}

/// The token trees that the core's output `bytes` describes: each record is
/// read by its function, and the groups are nested here.
fn rebuild(bytes: &[u8], tables: &Tables) -> Result<TokenStream, Fault> {
    // Zeroed in one allocation, where a table of `Option<Span>` would be
    // filled an element at a time.
    let mut located_at = vec![0u32; tables.spans.len()];
    let mut w = Wire {
        bytes,
        ptr: bytes.as_ptr(),
        pos: 0,
        spans: &tables.spans,
        literals: &tables.literals,
        groups: &tables.groups,
        located_at: &mut located_at,
        located: Vec::with_capacity(8),
        idents: Vec::with_capacity(256),
        trees: Vec::with_capacity(bytes.len() / 8 + 8),
    };
    // For each group that is open: its delimiter, its span and where its
    // trees start.
    let mut stack: Vec<(Delimiter, Span, usize)> = Vec::with_capacity(16);
    let end = bytes.len();
    while w.pos < end {
        let byte = u8_next!(w);
        let tag = match Tag::of(byte) {
            Some(t) => t,
            None => return Err(Fault { at: w.pos - 1, what: FaultKind::UnknownRecord(byte) }),
        };
        // The record's result, or the failure that ends the rebuilding.
        macro_rules! record {
            ($r:expr) => {
                match $r {
                    Ok(v) => v,
                    Err(e) => return Err(e),
                }
            };
        }
        match tag {
            Tag::Ident => record!(read_ident(&mut w)),
            Tag::IdentAgain => record!(read_ident_again(&mut w)),
            Tag::PunctAlone => record!(read_punct(&mut w, Spacing::Alone)),
            Tag::PunctJoint => record!(read_punct(&mut w, Spacing::Joint)),
            Tag::Literal => record!(read_literal(&mut w)),
            Tag::NewLiteral => record!(read_new_literal(&mut w)),
            Tag::HostGroup => record!(read_host_group(&mut w)),
            Tag::Open => {
                let (delim, span) = record!(read_open(&mut w));
                stack.push((delim, span, w.trees.len()));
            }
            Tag::Close => {
                let (delim, span, start) = match stack.pop() {
                    Some(g) => g,
                    None => fault!(w, FaultKind::NeverOpened),
                };
                // The group's trees as a vector of their own: its iterator
                // costs less a tree without optimisation than a drain's.
                let mut g = Group::new(delim, TokenStream::from_iter(w.trees.split_off(start)));
                g.set_span(span);
                w.trees.push(TokenTree::Group(g));
            }
        }
    }
    if !stack.is_empty() {
        fault!(w, FaultKind::LeftOpen);
    }
    Ok(TokenStream::from_iter(w.trees))
}

/// A compile error at the call site for a failure of the plug-in itself, in
/// the position the macro stands in.
fn internal_error(kind: Kind, what: &str) -> TokenStream {
    let msg = format!("internal error in gulm_codegen: {what}");
    let mut lit = Literal::string(&msg);
    lit.set_span(Span::call_site());
    let invocation: Vec<TokenTree> = vec![
        Punct::new(':', Spacing::Joint).into(),
        Punct::new(':', Spacing::Alone).into(),
        Ident::new("core", Span::call_site()).into(),
        Punct::new(':', Spacing::Joint).into(),
        Punct::new(':', Spacing::Alone).into(),
        Ident::new("compile_error", Span::call_site()).into(),
        Punct::new('!', Spacing::Alone).into(),
        Group::new(Delimiter::Brace, TokenTree::from(lit).into()).into(),
    ];
    let item: TokenStream = invocation.into_iter().collect();
    match kind {
        Kind::Parser => item,
        Kind::Switch => {
            // Unlike the core's errors in expression position (`emit_expr`
            // in diagnostic.cpp), whose last invocation is the block's
            // value, this block ends with `;`, which makes it `()`: where the
            // macro stands for another type, the compiler may report a
            // mismatch beside this error. That is left so, since it only
            // comes with a failure of the plug-in itself.
            let mut body = item;
            body.extend([TokenTree::from(Punct::new(';', Spacing::Alone))]);
            TokenTree::from(Group::new(Delimiter::Brace, body)).into()
        }
    }
}
