//! Tells the crate which of the compiler's newer attributes it may use.
//!
//! `#[diagnostic::on_unimplemented]` (Rust 1.78) gives the conversion of a
//! parser body's value a message of its own; older compilers do not know
//! the `diagnostic` namespace, so the attribute is applied only under the
//! cfg `gulm_diagnostic_namespace`, set here when the compiler is new
//! enough. A compiler whose version cannot be read gets no attribute, as
//! the oldest one does.

use std::env;
use std::process::Command;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");
    let minor = rustc_minor().unwrap_or(0);
    // cargo warns about cfgs it was not told of from 1.80 on, when it also
    // learnt this instruction.
    if minor >= 80 {
        println!("cargo:rustc-check-cfg=cfg(gulm_diagnostic_namespace)");
    }
    if minor >= 78 {
        println!("cargo:rustc-cfg=gulm_diagnostic_namespace");
    }
}

/// The minor version of the compiler that builds the crate, from
/// `rustc --version` (`rustc 1.95.0 (… )`).
fn rustc_minor() -> Option<u32> {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let out = Command::new(rustc).arg("--version").output().ok()?;
    let text = String::from_utf8(out.stdout).ok()?;
    let version = text.split_whitespace().nth(1)?;
    let mut parts = version.split('.');
    if parts.next()? != "1" {
        return None;
    }
    parts.next()?.parse().ok()
}
