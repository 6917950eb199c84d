//! The peer of the expansion benchmark: the `parser` attribute's rewriting
//! and wrapping written the usual way on the common syntax-tree crates.
//!
//! It reads the function as a syntax tree, gives the input to the first call
//! under every `?` and converts its error, prefixes `switch!` and `parse_…!`
//! bodies with the parser context, and wraps the body in the same block of
//! statements (token for token) that the plug-in under test generates.

use proc_macro2::{Span, TokenStream};
use quote::{format_ident, quote, quote_spanned, ToTokens};
use syn::spanned::Spanned;
use syn::visit_mut::{self, VisitMut};
use syn::{parse_quote, parse_quote_spanned, Block, Expr, ExprCall, ExprTry, FnArg, ItemFn, Macro, Pat, Type};

#[proc_macro_attribute]
pub fn parser(args: proc_macro::TokenStream, item: proc_macro::TokenStream) -> proc_macro::TokenStream {
    match expand(args.into(), item.into()) {
        Ok(ts) => ts.into(),
        Err(e) => e.to_compile_error().into(),
    }
}

#[derive(Default)]
struct Args {
    raw: Option<Span>,
    rewind: Option<Span>,
    peek: Option<Span>,
}

fn parse_args(args: TokenStream) -> syn::Result<Args> {
    use syn::parse::Parser;
    let idents = syn::punctuated::Punctuated::<syn::Ident, syn::Token![,]>::parse_terminated.parse2(args)?;
    let mut out = Args::default();
    for id in idents {
        match id.to_string().as_str() {
            "raw" => out.raw = Some(id.span()),
            "rewind" => out.rewind = Some(id.span()),
            "peek" => out.peek = Some(id.span()),
            _ => return Err(syn::Error::new(id.span(), "unknown attribute argument")),
        }
    }
    Ok(out)
}

fn expand(args: TokenStream, item: TokenStream) -> syn::Result<TokenStream> {
    let args = parse_args(args)?;
    let mut function: ItemFn = syn::parse2(item)?;
    let output = match &function.sig.output {
        syn::ReturnType::Type(_, ty) => (**ty).clone(),
        syn::ReturnType::Default => {
            return Err(syn::Error::new(function.sig.fn_token.span, "parse function requires return type"))
        }
    };
    let (input, input_ty) = input_ident_ty(&function)?;

    let mut rewriter = Rewriter { input: parse_quote!(#input), output: output.clone(), in_try: false };
    rewriter.visit_item_fn_mut(&mut function);

    let root = if args.raw.is_some() { format_ident!("crate") } else { format_ident!("gulm") };
    let span = function_span(&function);
    let marker = syn::Ident::new("____parse_parse_marker", input.span());
    let info = syn::Ident::new("____parse_parser_info", function.sig.ident.span());
    let body = &function.block;
    // As gulm_codegen writes it: the marker's type left to inference, the
    // closure's return type declared.
    let closure = if args.raw.is_some() {
        quote_spanned! {span=>
            (|#info: &#root::input::ParserInfo, #marker: &mut _| -> #output { #body })
        }
    } else {
        quote_spanned! {span=>
            (|#info: &#root::input::ParserInfo, #marker: &mut _| -> #output {
                use #root::result::IntoResult;
                IntoResult::into_result(#body)
            })
        }
    };
    let rewind_at = |s: Option<Span>| {
        s.map(|s| quote_spanned! {s=> <#input_ty as #root::input::Rewind>::rewind_to(#input, ___mark); })
    };
    let on_err = rewind_at(args.rewind);
    let on_ok = rewind_at(args.peek);
    let name = syn::LitStr::new(&function.sig.ident.to_string(), Span::call_site());
    let raw = if args.raw.is_some() { quote!(true) } else { quote!(false) };
    let wrapped = quote_spanned! {span=>
        {
            let ___info = #root::input::ParserInfo { name: #name, raw: #raw };
            if let Some(ref mut ___debugger) = #input.options.debugger {
                ___debugger.on_entry(&___info);
            }
            let mut ___mark = #root::input::Input::mark(#input, &___info);
            let mut ___res: #output = #closure(&___info, &mut ___mark);
            match ___res {
                Ok(_) => { #on_ok },
                Err(ref mut ___e) if #input.options.stacked_context => {
                    let ___ctxt = #root::input::Input::context(#input, ___mark);
                    ___e.push_info(___info, ___ctxt);
                    #on_err
                },
                Err(_) => { #on_err },
            }
            if #input.options.debugger.is_some() {
                let ___ctxt = #root::input::Input::context(#input, ___mark);
                if let Some(ref mut ___debugger) = #input.options.debugger {
                    ___debugger.on_exit(&___info, ___res.is_ok(), ___ctxt);
                }
            }
            ___res
        }
    };
    let block: Block = syn::parse2(wrapped)
        .map_err(|e| syn::Error::new(span, format!("bad function: {e}")))?;
    // Inner attributes of the body are kept with the item's attributes by
    // the syntax tree and printed back at the top of the new block.
    *function.block = block;
    function.attrs.push(parse_quote!(#[inline]));
    Ok(quote! {
        #[allow(clippy::all, clippy::pedantic, clippy::nursery)]
        #function
    })
}

fn input_ident_ty(function: &ItemFn) -> syn::Result<(syn::Ident, Type)> {
    let first = match function.sig.inputs.first() {
        Some(arg) => arg,
        None => {
            return Err(syn::Error::new(
                function.sig.paren_token.span,
                "parsing functions require at least one input",
            ))
        }
    };
    let invalid = |s: Span| syn::Error::new(s, "invalid type for parser input");
    match first {
        FnArg::Receiver(r) => Err(invalid(r.self_token.span)),
        FnArg::Typed(pt) => match (&*pt.pat, &*pt.ty) {
            (Pat::Ident(pi), Type::Reference(r)) => Ok((pi.ident.clone(), (*r.elem).clone())),
            _ => Err(invalid(pt.pat.span())),
        },
    }
}

// The span of the function's first token: its first attribute, else its
// visibility, else its first keyword.
fn function_span(f: &ItemFn) -> Span {
    if let Some(a) = f.attrs.first() {
        return a.pound_token.span;
    }
    match &f.vis {
        syn::Visibility::Public(p) => return p.pub_token.span,
        syn::Visibility::Crate(c) => return c.crate_token.span,
        syn::Visibility::Restricted(r) => return r.pub_token.span,
        syn::Visibility::Inherited => {}
    }
    let s = &f.sig;
    if let Some(c) = &s.constness {
        return c.span;
    }
    if let Some(a) = &s.asyncness {
        return a.span;
    }
    if let Some(u) = &s.unsafety {
        return u.span;
    }
    if let Some(abi) = &s.abi {
        return abi.extern_token.span;
    }
    s.fn_token.span
}

#[derive(Clone)]
struct Rewriter {
    input: Expr,
    output: Type,
    in_try: bool,
}

impl VisitMut for Rewriter {
    fn visit_expr_try_mut(&mut self, node: &mut ExprTry) {
        let saved = self.in_try;
        self.in_try = true;
        visit_mut::visit_expr_try_mut(self, node);
        self.in_try = saved;
        let operand = &node.expr;
        let span = operand.span();
        let converted: Expr = parse_quote_spanned! {span=> #operand.map_err::<_, fn(_) -> _>(|e| e.into()) };
        *node.expr = converted;
    }

    fn visit_expr_call_mut(&mut self, node: &mut ExprCall) {
        if self.in_try {
            node.args.insert(0, self.input.clone());
            self.in_try = false;
        } else {
            visit_mut::visit_expr_call_mut(self, node);
        }
    }

    fn visit_macro_mut(&mut self, node: &mut Macro) {
        let name = match node.path.segments.last() {
            Some(seg) => seg.ident.to_string(),
            None => return,
        };
        if name != "switch" && !name.starts_with("parse_") {
            return;
        }
        let body = match syn::parse2::<Expr>(node.tokens.clone()) {
            Ok(mut expr) => {
                let mut inner = self.clone();
                inner.in_try = false;
                inner.visit_expr_mut(&mut expr);
                expr.into_token_stream()
            }
            Err(_) => node.tokens.clone(),
        };
        let info = syn::Ident::new("____parse_parser_info", self.input.span());
        let marker = syn::Ident::new("____parse_parse_marker", node.path.span());
        let input = &self.input;
        let output = &self.output;
        node.tokens = quote!([#info; #input; #marker; #output] #body);
    }
}
