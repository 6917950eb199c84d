//! The cheapest attribute that still touches every token: it walks the item
//! and rebuilds each token tree with the span it came with. Any macro that
//! reads and returns its whole input costs at least this much.

use proc_macro::{Group, Ident, Punct, TokenStream, TokenTree};

#[proc_macro_attribute]
pub fn parser(_args: TokenStream, item: TokenStream) -> TokenStream {
    rebuild(item)
}

fn rebuild(stream: TokenStream) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Group(g) => {
                let mut n = Group::new(g.delimiter(), rebuild(g.stream()));
                n.set_span(g.span());
                TokenTree::Group(n)
            }
            TokenTree::Ident(i) => {
                let text = i.to_string();
                let n = match text.strip_prefix("r#") {
                    Some(raw) => Ident::new_raw(raw, i.span()),
                    None => Ident::new(&text, i.span()),
                };
                TokenTree::Ident(n)
            }
            TokenTree::Punct(p) => {
                let mut n = Punct::new(p.as_char(), p.spacing());
                n.set_span(p.span());
                TokenTree::Punct(n)
            }
            // A literal is handed back as the host's own object with its
            // span set again, as the plug-in under test does; reading its
            // text back would cost a parse that no macro needs.
            TokenTree::Literal(l) => {
                let mut n = l.clone();
                n.set_span(l.span());
                TokenTree::Literal(n)
            }
        })
        .collect()
}
