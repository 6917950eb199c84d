//! The `#[parser]` attribute and the `switch!` macro of the `gulm`
//! parser-combinator runtime.
//!
//! Use them through the `gulm` crate, which re-exports both and whose
//! documentation has runnable examples. This crate only carries token
//! streams across to its C++ core (`src/lib/bridge.h` documents the wire
//! format) and rebuilds the tokens that come back.
//!
//! Every expansion is a pure function of the tokens it is given. When the
//! input is malformed, the output is `::core::compile_error!` invocations
//! at the offending tokens instead of code, so the compiler reports each
//! problem where it is, and the annotated function is left out of the
//! program. The `gulm_expand` tool of the repository prints what both macros
//! make of a source file.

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
///   `digit(input).map_err(|e| e.into())?`, `tag("x")?` becomes
///   `tag(input, "x").map_err(|e| e.into())?`. Calls that no `?` is waiting
///   for, method calls and macros never receive the input.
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
/// `#[inline]` after its attributes, and its body is wrapped. For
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
///       ____parse_parse_marker: &mut <Gulm<&str> as gulm::input::Input>::Marker| {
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
/// closure and the steps after it always run. Names that the wrapper
/// declares start with three underscores and cannot meet the user's.
///
/// # Errors
///
/// Each is reported at the token named, and the function is then absent
/// from the program (so later uses of it are reported as unresolved too):
///
/// | Problem | Message | Where |
/// |---|---|---|
/// | an argument other than the three | "unknown attribute argument `foo`", with the help "supported arguments are: `rewind`, `peek`" | the argument |
/// | arguments not separated by `,` | "expected `,`" | the token after the argument |
/// | an argument that is not a word | "expected identifier" | the argument |
/// | the item is not a function with a body | "`parser` attribute only supports functions" | the item's first token |
/// | no `->` return type | "parse function requires return type" | `fn`, or the qualifier before it (`async`, `const`, …) |
/// | no parameter | "parsing functions require at least one input" | the parameter list |
/// | the first parameter is a receiver, is not a plain name, or is not of reference type | "invalid type for parser input" | that parameter |
///
/// Type errors in the generated code are left to the compiler, which reports
/// them at the tokens they stand for: an inserted `input` at the input
/// parameter, a `map_err` at its `?` operand, a rewind at its `rewind` or
/// `peek` keyword, the rest of the wrapper at the function.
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
/// dropped; it is restored after every attempt. The switch never rewinds
/// the input: what a failed attempt consumed stays consumed, unless the
/// parser called rewinds by itself (one declared with `rewind`, or any of
/// the runtime's primitives, which consume nothing when they fail).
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
/// if let Some(x) = {
///     let ___preserve_error = input.emit_error;
///     input.emit_error = false;
///     let ___call_result = p(input, 1);
///     input.emit_error = ___preserve_error;
///     ___call_result
/// }
/// .ok()
/// {
///     e(x)
/// } else {
///     z
/// }
/// ```
///
/// An arm with a guard matches `Ok(x) if GUARD` on the call's result
/// instead of calling `.ok()`, an unnamed call binds `___`, a `_` arm with a
/// guard becomes `if GUARD { … } else { … }`, and an arm with several calls
/// one `else if let` per call.
///
/// # Errors
///
/// Each is reported at the offending token, and the `switch!` is replaced by
/// the errors:
///
/// | Problem | Message |
/// |---|---|
/// | used outside a `#[parser]` function | "expected square brackets" (the context is missing) |
/// | no arm | "unexpected end of input, switch cannot be empty" |
/// | an unguarded `_` before the last arm | "unguarded `_` can only appear as the last case" |
/// | a call pattern that is not a call | "expected parentheses" |
/// | arms not separated | "expected `,`"; a missing arrow "expected `=>`" |
/// | `y @ q()` after `x @ p()` in one arm | "captured name differs from declaration", with a note "declared here" at `x` |
/// | `q()` after `x @ p()` in one arm | "expected capture name due to previous declaration", with a note "declared here" |
#[proc_macro]
pub fn switch(body: TokenStream) -> TokenStream {
    expand(Kind::Switch, body, None)
}

#[derive(Clone, Copy)]
enum Kind {
    Parser = 0,
    Switch = 1,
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

// Record tags of the wire format.
const T_IDENT: u8 = 0;
const T_PUNCT_ALONE: u8 = 1;
const T_PUNCT_JOINT: u8 = 2;
const T_LITERAL: u8 = 3;
const T_OPEN: u8 = 4;
const T_CLOSE: u8 = 5;
const T_NEW_LITERAL: u8 = 6;
const T_HOST_GROUP: u8 = 7;

/// The spans, literals and groups of one call, indexed by the wire records.
struct Tables {
    spans: Vec<Span>,
    literals: Vec<Literal>,
    groups: Vec<Group>,
}

impl Tables {
    fn span(&mut self, s: Span) -> u32 {
        self.spans.push(s);
        (self.spans.len() - 1) as u32
    }
}

fn expand(kind: Kind, a: TokenStream, b: Option<TokenStream>) -> TokenStream {
    let mut tables = Tables { spans: vec![Span::call_site()], literals: Vec::new(), groups: Vec::new() };
    let mut wa = Vec::new();
    flatten(a, &mut tables, &mut wa);
    let mut wb = Vec::new();
    if let Some(b) = b {
        flatten(b, &mut tables, &mut wb);
    }

    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // SAFETY: the buffers outlive the call; the core writes a buffer it
    // allocated to `out`, which is released below with its own free.
    let rc = unsafe {
        gulm_codegen_expand(kind as u32, wa.as_ptr(), wa.len(), wb.as_ptr(), wb.len(), &mut out, &mut out_len)
    };
    if rc == 2 && !out.is_null() {
        // The core gave up for a reason that is not the user's; the compiler
        // reports the panic at the macro invocation.
        // SAFETY: as below, `out_len` bytes at `out`.
        let msg = String::from_utf8_lossy(unsafe { std::slice::from_raw_parts(out, out_len) }).into_owned();
        unsafe { gulm_codegen_free(out) };
        panic!("{msg}");
    }
    if rc != 0 || out.is_null() {
        if !out.is_null() {
            unsafe { gulm_codegen_free(out) };
        }
        return internal_error(kind, "the code generator failed");
    }
    let rebuilt = {
        // SAFETY: the core returned `out_len` initialised bytes at `out`.
        let bytes = unsafe { std::slice::from_raw_parts(out, out_len) };
        rebuild(bytes, &tables)
    };
    unsafe { gulm_codegen_free(out) };
    match rebuilt {
        Ok(ts) => ts,
        Err(msg) => internal_error(kind, &msg),
    }
}

fn put_u32(out: &mut Vec<u8>, v: u32) {
    out.extend_from_slice(&v.to_le_bytes());
}

fn put_text(out: &mut Vec<u8>, s: &str) {
    put_u32(out, s.len() as u32);
    out.extend_from_slice(s.as_bytes());
}

fn flatten(ts: TokenStream, tables: &mut Tables, out: &mut Vec<u8>) {
    for tt in ts {
        match tt {
            TokenTree::Ident(i) => {
                out.push(T_IDENT);
                put_u32(out, tables.span(i.span()));
                put_text(out, &i.to_string());
            }
            TokenTree::Punct(p) => {
                out.push(if p.spacing() == Spacing::Joint { T_PUNCT_JOINT } else { T_PUNCT_ALONE });
                out.push(p.as_char() as u8);
                put_u32(out, tables.span(p.span()));
            }
            TokenTree::Literal(l) => {
                out.push(T_LITERAL);
                put_u32(out, tables.span(l.span()));
                put_u32(out, tables.literals.len() as u32);
                put_text(out, &l.to_string());
                tables.literals.push(l);
            }
            TokenTree::Group(g) => {
                out.push(T_OPEN);
                out.push(match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                });
                put_u32(out, tables.span(g.span()));
                put_u32(out, tables.span(g.span_open()));
                put_u32(out, tables.span(g.span_close()));
                let stream = g.stream();
                tables.groups.push(g);
                flatten(stream, tables, out);
                out.push(T_CLOSE);
            }
        }
    }
}

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn u8(&mut self) -> Result<u8, String> {
        let b = *self.bytes.get(self.pos).ok_or("truncated token buffer")?;
        self.pos += 1;
        Ok(b)
    }
    fn u32(&mut self) -> Result<u32, String> {
        let end = self.pos.checked_add(4).filter(|&e| e <= self.bytes.len()).ok_or("truncated token buffer")?;
        let v = u32::from_le_bytes(self.bytes[self.pos..end].try_into().unwrap());
        self.pos = end;
        Ok(v)
    }
    fn text(&mut self) -> Result<&'a str, String> {
        let len = self.u32()? as usize;
        let end = self.pos.checked_add(len).filter(|&e| e <= self.bytes.len()).ok_or("truncated token buffer")?;
        let s = std::str::from_utf8(&self.bytes[self.pos..end]).map_err(|_| "token text is not UTF-8")?;
        self.pos = end;
        Ok(s)
    }
}

/// Set in an output span index: the span is the call site's, located where
/// the indexed span is. Such a span reads as coming from this expansion
/// (lints that spare generated code spare it) while errors still point at
/// the user's source.
const EXPANSION_BIT: u32 = 0x8000_0000;

fn span_at(tables: &Tables, i: u32) -> Result<Span, String> {
    let span = tables.spans.get((i & !EXPANSION_BIT) as usize).copied();
    let span = span.ok_or_else(|| format!("span index {i} out of range"))?;
    Ok(if i & EXPANSION_BIT != 0 { Span::call_site().located_at(span) } else { span })
}

// ASCII text is checked here; other text is left to the compiler, which
// knows the full identifier character classes.
fn valid_ident(s: &str) -> bool {
    if !s.is_ascii() {
        return !s.is_empty();
    }
    let mut chars = s.chars();
    match chars.next() {
        Some(c) if c == '_' || c.is_alphabetic() => {}
        _ => return false,
    }
    chars.all(|c| c == '_' || c.is_alphanumeric())
}

fn make_ident(text: &str, span: Span) -> Result<Ident, String> {
    if let Some(raw) = text.strip_prefix("r#") {
        if valid_ident(raw) && !matches!(raw, "_" | "crate" | "self" | "super" | "Self") {
            return Ok(Ident::new_raw(raw, span));
        }
    } else if valid_ident(text) {
        return Ok(Ident::new(text, span));
    }
    Err(format!("`{text}` is not an identifier"))
}

fn rebuild(bytes: &[u8], tables: &Tables) -> Result<TokenStream, String> {
    let mut r = Reader { bytes, pos: 0 };
    // Groups being rebuilt: delimiter, span, content so far.
    let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> = Vec::new();
    let mut top: Vec<TokenTree> = Vec::new();
    while r.pos < bytes.len() {
        let tt: TokenTree = match r.u8()? {
            T_IDENT => {
                let span = span_at(tables, r.u32()?)?;
                make_ident(r.text()?, span)?.into()
            }
            tag @ (T_PUNCT_ALONE | T_PUNCT_JOINT) => {
                let ch = r.u8()? as char;
                let span = span_at(tables, r.u32()?)?;
                if !"=<>!~+-*/%^&|@.,;:#$?'".contains(ch) {
                    return Err(format!("`{}` is not punctuation", ch.escape_default()));
                }
                let mut p = Punct::new(ch, if tag == T_PUNCT_JOINT { Spacing::Joint } else { Spacing::Alone });
                p.set_span(span);
                p.into()
            }
            T_LITERAL => {
                let span = span_at(tables, r.u32()?)?;
                let i = r.u32()?;
                let mut l = tables.literals.get(i as usize).ok_or_else(|| format!("literal index {i} out of range"))?.clone();
                l.set_span(span);
                l.into()
            }
            T_NEW_LITERAL => {
                let span = span_at(tables, r.u32()?)?;
                let text = r.text()?;
                let mut l: Literal = text.parse().map_err(|_| format!("`{text}` is not a literal"))?;
                l.set_span(span);
                l.into()
            }
            T_OPEN => {
                let delim = match r.u8()? {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    d => return Err(format!("unknown delimiter {d}")),
                };
                let span = span_at(tables, r.u32()?)?;
                stack.push((delim, span, Vec::new()));
                continue;
            }
            T_HOST_GROUP => {
                // Handed back as the compiler's own object, which keeps the
                // meaning of the invisible groups inside it.
                let i = r.u32()?;
                tables.groups.get(i as usize).ok_or_else(|| format!("group index {i} out of range"))?.clone().into()
            }
            T_CLOSE => {
                let (delim, span, content) = stack.pop().ok_or("group closed that was never opened")?;
                let mut g = Group::new(delim, content.into_iter().collect());
                g.set_span(span);
                g.into()
            }
            t => return Err(format!("unknown token record {t}")),
        };
        match stack.last_mut() {
            Some((_, _, content)) => content.push(tt),
            None => top.push(tt),
        }
    }
    if !stack.is_empty() {
        return Err("group left open".into());
    }
    Ok(top.into_iter().collect())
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
            let mut body = item;
            body.extend([TokenTree::from(Punct::new(';', Spacing::Alone))]);
            TokenTree::from(Group::new(Delimiter::Brace, body)).into()
        }
    }
}
