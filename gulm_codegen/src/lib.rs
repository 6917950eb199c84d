//! The `#[parser]` attribute and the `switch!` macro of the `gulm`
//! parser-combinator runtime.
//!
//! Use them through the `gulm` crate, which re-exports both. This crate only
//! carries token streams across to its C++ core (`src/lib/bridge.h` documents
//! the wire format) and rebuilds the tokens that come back.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Turns a function written in direct style into a parser function.
///
/// Put it on a free function whose first parameter is the input (a mutable
/// reference) and which has a return type. Arguments, separated by `,`:
///
/// - `rewind`: rewind the input to where the function started when it fails;
/// - `peek`: rewind the input to where the function started when it succeeds;
/// - `raw`: name the runtime items under `crate` instead of `gulm`.
///
/// ```ignore
/// #[parser(rewind)]
/// fn pair(input: &mut Gulm<I>) -> Result<(u8, u8), I> {
///     Ok((digit()?, digit()?))
/// }
/// ```
#[proc_macro_attribute]
pub fn parser(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Kind::Parser, args, Some(item))
}

/// A `match` whose arm conditions are parser calls, for use inside
/// `#[parser]` functions.
///
/// Arms are tried in order; each call receives the input, and the first one
/// that succeeds (and whose guard holds) selects its arm.
///
/// ```ignore
/// switch! {
///     d @ digit() => d,
///     letter() | underscore() => b'_',
///     _ => b'?',
/// }
/// ```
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
