//! Builds the C++ core of the plug-in into a static library and links it.
//!
//! Every `.cpp` file under `src/{syntax,diagnostic,parser,lib}` but the
//! lexer and the round trip (which serve tests and tools) is compiled with the system C++
//! compiler (`CXX`, else `c++`) as C++20, always at -Og whatever the cargo
//! profile (on the expansion benchmark as fast as -O1, which costs half as
//! much again to compile), in `NUM_JOBS` translation units compiled at
//! once. The
//! objects are archived with `ar` (`AR`, else `ar`) into `libgulm_core.a` in
//! `OUT_DIR`.
//!
//! With the `viewer` feature, the expansion viewer
//! (`src/viewer/gulm_expand.cpp`, whose C++ `main` is the program's entry)
//! and the lexer are compiled too, with the same compiler and flags, and
//! linked into the `gulm-expand` binary only: the plug-in library is built
//! as without the feature.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

const SOURCE_DIRS: [&str; 4] = ["syntax", "diagnostic", "parser", "lib"];
// Files that work on source text, which the plug-in never sees.
const SOURCE_ONLY: [&str; 2] = ["lexer.cpp", "round_trip.cpp"];

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let src = manifest.join("src");

    println!("cargo:rerun-if-changed=build.rs");
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let mut sources = Vec::new();
    for dir in SOURCE_DIRS {
        let dir = src.join(dir);
        // A watched directory also catches files that are added or removed.
        println!("cargo:rerun-if-changed={}", dir.display());
        let mut entries: Vec<PathBuf> = match fs::read_dir(&dir) {
            Ok(rd) => rd.filter_map(|e| e.ok().map(|e| e.path())).collect(),
            Err(_) => continue,
        };
        entries.sort();
        for path in entries {
            match path.extension().and_then(|e| e.to_str()) {
                Some("cpp") => {
                    println!("cargo:rerun-if-changed={}", path.display());
                    // The compiler hands the plug-in tokens, never source
                    // text.
                    let name = path.file_name().and_then(|n| n.to_str());
                    if !name.is_some_and(|n| SOURCE_ONLY.contains(&n)) {
                        sources.push(path);
                    }
                }
                Some("h" | "def") => println!("cargo:rerun-if-changed={}", path.display()),
                _ => {}
            }
        }
    }

    let cxx = env::var("CXX").ok().filter(|s| !s.trim().is_empty()).unwrap_or_else(|| "c++".into());
    let mut flags: Vec<String> = ["-std=c++20", "-Og", "-fPIC"].iter().map(|s| s.to_string()).collect();
    flags.push(format!("-I{}", src.display()));
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .filter(|&n| n > 0)
        .unwrap_or(1)
        .min(sources.len().max(1));

    // One translation unit per job, each including a share of the sources:
    // the standard headers and the templates they instantiate are then
    // compiled `jobs` times instead of once per file, which more than halves
    // a clean build. Shares are balanced by file size.
    let sources = unity_sources(&sources, jobs, &out_dir);
    let objects: Vec<PathBuf> = sources.iter().map(|s| s.with_extension("o")).collect();
    let viewer = viewer_units(&src, &out_dir);
    // One compiler per unit, all started at once (the viewer's two units
    // beside the core's `jobs`); their output is read as each one ends.
    let children: Vec<_> = sources
        .iter()
        .zip(&objects)
        .chain(viewer.iter().map(|(source, object)| (source, object)))
        .map(|(source, object)| {
            let child = Command::new(&cxx)
                .args(&flags)
                .arg("-c")
                .arg(source)
                .arg("-o")
                .arg(object)
                .stdout(Stdio::piped())
                .stderr(Stdio::piped())
                .spawn();
            (source, child)
        })
        .collect();
    let mut failures = Vec::new();
    for (source, child) in children {
        match child.and_then(|c| c.wait_with_output()) {
            Ok(o) if o.status.success() => {}
            Ok(o) => failures.push(format!(
                "{} failed to compile:\n{}{}",
                source.display(),
                String::from_utf8_lossy(&o.stdout),
                String::from_utf8_lossy(&o.stderr)
            )),
            Err(e) => failures.push(format!("cannot run the C++ compiler `{cxx}`: {e}")),
        }
    }
    if !failures.is_empty() {
        for f in &failures {
            eprintln!("{f}");
        }
        panic!("{} C++ file(s) failed to compile", failures.len());
    }

    let lib = out_dir.join("libgulm_core.a");
    let _ = fs::remove_file(&lib);
    let ar = env::var("AR").ok().filter(|s| !s.trim().is_empty()).unwrap_or_else(|| "ar".into());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run `{ar}`: {e}"));
    if !status.success() {
        panic!("`{ar} crs` failed");
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=gulm_core");
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("linux") {
        // A symbol missing from the core fails the link here rather than the
        // compiler's loading of the plug-in later, which only says that it
        // cannot find the crate.
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
    let stdlib = match env::var("CXXSTDLIB") {
        Ok(s) => s,
        Err(_) => {
            let target = env::var("TARGET").unwrap_or_default();
            if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
                "c++".into()
            } else {
                "stdc++".into()
            }
        }
    };
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={stdlib}");
    }
    if !viewer.is_empty() {
        // Cargo gives the libraries above to the library target only; the
        // binary names the viewer's objects, the core and the C++ standard
        // library itself, in that order, since a linker takes from an
        // archive only what the objects before it need.
        for arg in viewer.iter().map(|(_, object)| object).chain([&lib]) {
            println!("cargo:rustc-link-arg-bin=gulm-expand={}", arg.display());
        }
        if !stdlib.is_empty() {
            println!("cargo:rustc-link-arg-bin=gulm-expand=-l{stdlib}");
        }
    }
}

/// With the `viewer` feature, the `(source, object)` units that the
/// `gulm-expand` binary adds to the core: the viewer, and the lexer, which
/// the core leaves out.
fn viewer_units(src: &Path, out_dir: &Path) -> Vec<(PathBuf, PathBuf)> {
    if env::var_os("CARGO_FEATURE_VIEWER").is_none() {
        return Vec::new();
    }
    let tool = src.join("viewer/gulm_expand.cpp");
    println!("cargo:rerun-if-changed={}", tool.display());
    vec![
        (tool, out_dir.join("viewer_main.o")),
        (src.join("syntax/lexer.cpp"), out_dir.join("viewer_lexer.o")),
    ]
}

/// Writes `jobs` files `unity_K.cpp` into `out_dir` that together include
/// every source once, and returns their paths.
fn unity_sources(sources: &[PathBuf], jobs: usize, out_dir: &Path) -> Vec<PathBuf> {
    let mut by_size: Vec<(u64, &PathBuf)> =
        sources.iter().map(|s| (fs::metadata(s).map(|m| m.len()).unwrap_or(0), s)).collect();
    by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut shares: Vec<(u64, Vec<&PathBuf>)> = vec![(0, Vec::new()); jobs.max(1)];
    for (size, path) in by_size {
        let lightest = shares.iter_mut().min_by_key(|s| s.0).unwrap();
        lightest.0 += size;
        lightest.1.push(path);
    }
    let mut units = Vec::new();
    for (k, (_, mut paths)) in shares.into_iter().enumerate() {
        if paths.is_empty() {
            continue;
        }
        paths.sort();
        let text: String = paths.iter().map(|p| format!("#include \"{}\"\n", p.display())).collect();
        let unit = out_dir.join(format!("unity_{k}.cpp"));
        if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
            fs::write(&unit, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", unit.display()));
        }
        units.push(unit);
    }
    units
}
