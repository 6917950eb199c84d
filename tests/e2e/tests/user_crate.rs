//! The macros are ordinary procedural macros for the tools that users run:
//! a crate that uses them (`fixtures/user_crate`) passes `cargo check`,
//! `cargo clippy -- -D warnings`, `cargo doc` and `cargo test --doc`
//! without a warning.
//!
//! The crate is copied to this test's scratch directory, its dependency
//! pointed at this checkout's `gulm`, and built there with a target
//! directory of its own, so the outer build's lock is not in the way.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

fn copy_dir(from: &Path, to: &Path) {
    fs::create_dir_all(to).unwrap();
    for entry in fs::read_dir(from).unwrap() {
        let entry = entry.unwrap();
        let target = to.join(entry.file_name());
        if entry.file_type().unwrap().is_dir() {
            copy_dir(&entry.path(), &target);
        } else {
            fs::copy(entry.path(), target).unwrap();
        }
    }
}

/// The fixture crate in a scratch directory, its `gulm` dependency made
/// absolute.
fn user_crate() -> PathBuf {
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("user_crate");
    let _ = fs::remove_dir_all(&dir);
    copy_dir(&manifest.join("fixtures/user_crate"), &dir);
    let gulm = manifest.join("../../gulm").canonicalize().unwrap();
    let toml = fs::read_to_string(dir.join("Cargo.toml")).unwrap();
    let relative = "path = \"../../../../gulm\"";
    assert!(toml.contains(relative), "the fixture's dependency on gulm moved");
    let toml = toml.replace(relative, &format!("path = {:?}", gulm.display().to_string()));
    fs::write(dir.join("Cargo.toml"), toml).unwrap();
    dir
}

fn cargo(dir: &Path, args: &[&str]) -> Output {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("user_crate_target");
    Command::new(cargo)
        .args(args)
        .current_dir(dir)
        .env("CARGO_TARGET_DIR", target)
        .output()
        .unwrap_or_else(|e| panic!("run cargo {args:?}: {e}"))
}

/// Runs a cargo command that must succeed without a warning; returns its
/// standard output.
fn quietly(dir: &Path, args: &[&str]) -> String {
    let out = cargo(dir, args);
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(out.status.success(), "cargo {args:?} failed:\n{stderr}");
    assert!(!stderr.contains("warning"), "cargo {args:?} warned:\n{stderr}");
    String::from_utf8_lossy(&out.stdout).into_owned()
}

#[test]
fn a_user_crate_checks_lints_documents_and_runs_its_doctests() {
    let dir = user_crate();

    quietly(&dir, &["check", "--offline"]);

    let clippy = Command::new(std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into()))
        .args(["clippy", "--version"])
        .output()
        .is_ok_and(|o| o.status.success());
    if clippy {
        quietly(&dir, &["clippy", "--offline", "--", "-D", "warnings"]);
    } else {
        eprintln!("cargo clippy is not installed; the lint step is skipped");
    }

    quietly(&dir, &["doc", "--offline", "--no-deps"]);
    // The doc comment above `#[parser]` stays on the function.
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("user_crate_target");
    let page = fs::read_to_string(target.join("doc/user_crate/fn.number.html")).expect("a page for `number`");
    assert!(page.contains("A decimal number of one or more digits."), "the page lost the doc comment");

    let tested = quietly(&dir, &["test", "--doc", "--offline"]);
    assert!(tested.contains("test result: ok. 3 passed; 0 failed"), "{tested}");
}
