//! Compiles small programs against `gulm` with the real compiler and reads
//! back what it said.
//!
//! The test executables of this crate live in cargo's `deps` directory, next
//! to the `gulm` rlib and the `gulm_codegen` plug-in that the dev-dependency
//! makes cargo build; [`compile`] hands those to `rustc` (`RUSTC`, else
//! `rustc`) with `--error-format=json` and parses the diagnostics.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};

pub mod json;

use json::Json;

/// One diagnostic of the compiler.
#[derive(Clone, Debug, PartialEq)]
pub struct Diag {
    /// "error", "warning", "note", "help", "failure-note", …
    pub level: String,
    /// The message exactly as the compiler received it.
    pub message: String,
    /// Line of the primary span, from 1; 0 when there is no span.
    pub line: usize,
    /// Column of the primary span, from 1, in characters; 0 without span.
    pub col: usize,
    /// The compiler's own rendering, for failure messages.
    pub rendered: String,
}

/// What one compilation gave.
#[derive(Debug)]
pub struct Outcome {
    pub success: bool,
    pub diagnostics: Vec<Diag>,
    /// Where the artefact went (the binary for [`CrateType::Bin`]); it is
    /// removed with the outcome.
    pub artifact: PathBuf,
    dir: PathBuf,
}

impl Drop for Outcome {
    fn drop(&mut self) {
        let _ = fs::remove_dir_all(&self.dir);
    }
}

impl Outcome {
    /// The errors that carry a span (drops "aborting due to …").
    pub fn errors(&self) -> Vec<&Diag> {
        self.diagnostics.iter().filter(|d| d.level == "error" && d.line > 0).collect()
    }

    /// Every diagnostic as rendered, for assertion messages.
    pub fn rendered(&self) -> String {
        self.diagnostics.iter().map(|d| d.rendered.as_str()).collect::<Vec<_>>().join("")
    }
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum CrateType {
    Lib,
    Bin,
}

/// The program to compile: a file, or source text.
pub enum Source<'a> {
    File(&'a Path),
    Text(&'a str),
}

/// The path of a fixture program in `tests/e2e/fixtures`.
pub fn fixture(name: &str) -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures").join(name)
}

fn deps_dir() -> PathBuf {
    let exe = std::env::current_exe().expect("current_exe");
    exe.parent().expect("test executable has a directory").to_path_buf()
}

/// The newest `libgulm-*.rlib` in the deps directory.
fn gulm_rlib(deps: &Path) -> PathBuf {
    let mut best: Option<(std::time::SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(deps).expect("read deps dir").flatten() {
        let name = entry.file_name().to_string_lossy().into_owned();
        if !(name.starts_with("libgulm-") && name.ends_with(".rlib")) {
            continue;
        }
        let modified = entry.metadata().and_then(|m| m.modified()).unwrap_or(std::time::UNIX_EPOCH);
        if best.as_ref().is_none_or(|(t, _)| modified > *t) {
            best = Some((modified, entry.path()));
        }
    }
    best.map(|(_, p)| p)
        .unwrap_or_else(|| panic!("no libgulm-*.rlib in {}; build through `cargo test`", deps.display()))
}

/// A fresh directory for one compilation.
fn scratch_dir() -> PathBuf {
    static COUNTER: AtomicUsize = AtomicUsize::new(0);
    let n = COUNTER.fetch_add(1, Ordering::Relaxed);
    let dir = std::env::temp_dir().join(format!("gulm_e2e_{}_{}", std::process::id(), n));
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).expect("create scratch dir");
    dir
}

fn rustc(deps: &Path) -> Command {
    let mut cmd = Command::new(std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()));
    cmd.arg("--edition").arg("2021");
    cmd.arg("--extern").arg(format!("gulm={}", gulm_rlib(deps).display()));
    cmd.arg("-L").arg(format!("dependency={}", deps.display()));
    cmd
}

fn source_path(src: &Source, dir: &Path) -> PathBuf {
    match src {
        Source::File(p) => p.to_path_buf(),
        Source::Text(t) => {
            let p = dir.join("main.rs");
            fs::write(&p, t).expect("write source");
            p
        }
    }
}

/// Compiles `src` as a crate named `fixture`.
pub fn compile(src: Source, crate_type: CrateType) -> Outcome {
    let deps = deps_dir();
    let dir = scratch_dir();
    let path = source_path(&src, &dir);
    let mut cmd = rustc(&deps);
    cmd.arg("--error-format=json")
        .arg("--crate-name")
        .arg("fixture")
        .arg("--crate-type")
        .arg(match crate_type {
            CrateType::Lib => "lib",
            CrateType::Bin => "bin",
        })
        .arg("--out-dir")
        .arg(&dir)
        .arg(&path);
    let out = cmd.output().expect("run rustc");
    let stderr = String::from_utf8_lossy(&out.stderr);
    let diagnostics = stderr.lines().filter(|l| l.starts_with('{')).filter_map(parse_diag).collect();
    let artifact = dir.join(match crate_type {
        CrateType::Lib => "libfixture.rlib".to_string(),
        CrateType::Bin => format!("fixture{}", std::env::consts::EXE_SUFFIX),
    });
    Outcome { success: out.status.success(), diagnostics, artifact, dir }
}

/// Compiles `src` as a program, runs it and returns its standard output.
/// Panics with the compiler's or the program's complaints when either fails.
pub fn run(src: Source) -> String {
    let built = compile(src, CrateType::Bin);
    assert!(built.success, "compilation failed:\n{}", built.rendered());
    let out = Command::new(&built.artifact).output().expect("run the program");
    assert!(out.status.success(), "the program failed ({}):\n{}", out.status, String::from_utf8_lossy(&out.stderr));
    String::from_utf8(out.stdout).expect("UTF-8 output")
}

/// The source of `src` after macro expansion, as the compiler prints it
/// (its unstable `-Zunpretty=expanded`, unlocked with `RUSTC_BOOTSTRAP`).
/// `Err` holds the diagnostics when expansion fails.
pub fn expand(src: Source) -> Result<String, Vec<Diag>> {
    let deps = deps_dir();
    let dir = scratch_dir();
    let path = source_path(&src, &dir);
    let out = rustc(&deps)
        .env("RUSTC_BOOTSTRAP", "1")
        .arg("--error-format=json")
        .arg("-Zunpretty=expanded")
        .arg("--crate-type")
        .arg("lib")
        .arg(&path)
        .output()
        .expect("run rustc");
    let _ = fs::remove_dir_all(&dir);
    let stderr = String::from_utf8_lossy(&out.stderr);
    if out.status.success() {
        Ok(String::from_utf8_lossy(&out.stdout).into_owned())
    } else {
        Err(stderr.lines().filter(|l| l.starts_with('{')).filter_map(parse_diag).collect())
    }
}

fn parse_diag(line: &str) -> Option<Diag> {
    let v = json::parse(line).ok()?;
    let str_of = |v: Option<&Json>| v.and_then(Json::as_str).unwrap_or("").to_string();
    let message = v.get("message")?.as_str()?.to_string();
    let spans = v.get("spans").and_then(Json::as_array).unwrap_or(&[]);
    let primary = spans.iter().find(|s| s.get("is_primary").and_then(Json::as_bool) == Some(true)).or(spans.first());
    let num = |s: Option<&Json>, k: &str| s.and_then(|s| s.get(k)).and_then(Json::as_f64).unwrap_or(0.0) as usize;
    Some(Diag {
        level: str_of(v.get("level")),
        message,
        line: num(primary, "line_start"),
        col: num(primary, "column_start"),
        rendered: str_of(v.get("rendered")),
    })
}
