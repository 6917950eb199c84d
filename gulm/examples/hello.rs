//! Reads a greeting of the form `hello, NAME` and greets back.
//!
//! ```text
//! cargo run -p gulm --example hello                # greets "world"
//! cargo run -p gulm --example hello -- "hello, Ada"
//! cargo run -p gulm --example hello -- "hello Ada" # reports where it fails
//! ```

use std::process::ExitCode;

use gulm::{alpha, char_, eof, tag, whitespace, Gulm, Result, Span};

/// `hello` `,` spaces NAME end, where NAME is one or more letters.
fn greeting(input: &mut Gulm<&str>) -> Result<String> {
    tag(input, "hello")?;
    char_(input, ',')?;
    while whitespace(input).is_ok() {}
    let start = input.position();
    alpha(input)?;
    while alpha(input).is_ok() {}
    let name = input.slice(Span { start, end: input.position() }).to_string();
    eof(input)?;
    Ok(name)
}

fn main() -> ExitCode {
    let text = std::env::args().nth(1).unwrap_or_else(|| "hello, world".to_string());
    let mut input = Gulm::new(text.as_str());
    match greeting(&mut input) {
        Ok(name) => {
            println!("Hello back, {name}!");
            ExitCode::SUCCESS
        }
        Err(error) => {
            eprintln!("error: {error}");
            ExitCode::FAILURE
        }
    }
}
