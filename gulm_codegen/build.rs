//! Builds the C++ core of the plug-in into a static library and links it.
//!
//! `cxx_build.txt`, which the CMake build of the tests reads too, gives the
//! language and warning flags and the plug-in's translation units: each
//! unit includes its files under `src/` in order. A unit given in parts is
//! compiled as one unit, or as one unit a part when cargo's job limit
//! (`NUM_JOBS`) has room for every part at once. The units are compiled
//! with the system C++ compiler (`CXX`, else `c++`), as many at once as the
//! job limit allows, always at -Og whatever the cargo profile, then
//! `CXXFLAGS`; `GULM_WERROR` (set and not `0`) adds `-Werror`, as CI does.
//! The objects are archived with `ar` (`AR`, else `ar`) into
//! `libgulm_core.a` in `OUT_DIR`.
//!
//! With the `viewer` feature, the expansion viewer (the `viewer` files of
//! `cxx_build.txt`; `src/viewer/gulm_expand.cpp` has the C++ `main`, the
//! program's entry) and the files that read source text are compiled too,
//! with the same compiler and flags, and linked into the `gulm-expand`
//! binary only: the plug-in library is built as without the feature.
//!
//! The host wire's numbers, which `src/host/wire.def` gives the C++ core,
//! are written for `src/lib.rs` into `wire.rs` in `OUT_DIR`.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// A part of a unit: its name, empty for a unit given whole, and its files
/// in order.
type Part = (String, Vec<String>);

/// What `cxx_build.txt` gives: the flags, the plug-in's units (name and
/// parts), the files that read source text and the viewer's files.
struct CxxBuild {
    flags: Vec<String>,
    units: Vec<(String, Vec<Part>)>,
    text: Vec<String>,
    viewer: Vec<String>,
}

fn read_cxx_build(path: &Path) -> CxxBuild {
    let content = fs::read_to_string(path).unwrap_or_else(|e| panic!("cannot read {}: {e}", path.display()));
    let mut b = CxxBuild { flags: Vec::new(), units: Vec::new(), text: Vec::new(), viewer: Vec::new() };
    for line in content.lines() {
        let mut words = line.split_whitespace();
        match words.next() {
            None => {}
            Some(w) if w.starts_with('#') => {}
            Some("flags") => b.flags.extend(words.map(str::to_string)),
            Some("unit") => {
                let full = words.next().unwrap_or_else(|| panic!("{}: a unit without a name", path.display()));
                let (name, part) = full.split_once('/').unwrap_or((full, ""));
                let files = words.map(str::to_string);
                let parts = match b.units.iter_mut().find(|(n, _)| n == name) {
                    Some((_, parts)) => parts,
                    None => {
                        b.units.push((name.to_string(), Vec::new()));
                        &mut b.units.last_mut().unwrap().1
                    }
                };
                match parts.iter_mut().find(|(p, _)| p == part) {
                    Some((_, list)) => list.extend(files),
                    None => parts.push((part.to_string(), files.collect())),
                }
            }
            Some("text") => b.text.extend(words.map(str::to_string)),
            Some("viewer") => b.viewer.extend(words.map(str::to_string)),
            Some(w) => panic!("{}: unknown directive `{w}`", path.display()),
        }
    }
    b
}

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let src = manifest.join("src");

    let build = read_inputs(&manifest, &src);
    let cxx = tool("CXX", "c++");
    let flags = compiler_flags(&build, &src);
    let jobs = job_limit();
    let sources: Vec<PathBuf> = unit_files(&build, jobs)
        .iter()
        .map(|(name, files)| unity_source(&format!("unity_{name}.cpp"), &src, files, &out_dir))
        .collect();
    let objects: Vec<PathBuf> = sources.iter().map(|s| s.with_extension("o")).collect();
    let viewer = viewer_units(&src, &build, &out_dir);
    // The viewer's units are compiled beside the core's.
    let units: Vec<(&PathBuf, &PathBuf)> =
        sources.iter().zip(&objects).chain(viewer.iter().map(|(source, object)| (source, object))).collect();
    compile(&cxx, &flags, &units, jobs);
    let lib = archive(&objects, &out_dir);
    link(&out_dir, &lib, &viewer);
    write_wire(&src, &out_dir);
}

/// Tells cargo what the build depends on, and reads `cxx_build.txt`.
fn read_inputs(manifest: &Path, src: &Path) -> CxxBuild {
    println!("cargo:rerun-if-changed=build.rs");
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB", "GULM_WERROR"] {
        println!("cargo:rerun-if-env-changed={var}");
    }
    let list = manifest.join("cxx_build.txt");
    println!("cargo:rerun-if-changed={}", list.display());
    let build = read_cxx_build(&list);
    for dir in ["base", "syntax", "diagnostic", "macro_input", "expand"] {
        watch_dir(&src.join(dir));
    }
    build
}

/// How many compilers may run at once: cargo's job limit (`NUM_JOBS`), else
/// the machine's parallelism.
fn job_limit() -> usize {
    println!("cargo:rerun-if-env-changed=NUM_JOBS");
    match env::var("NUM_JOBS").ok().and_then(|n| n.trim().parse::<usize>().ok()) {
        Some(n) => n.max(1),
        None => std::thread::available_parallelism().map_or(1, |n| n.get()),
    }
}

/// The translation units to compile with `jobs` compilers at once, each a
/// name and its files in order: one a part when every part of every unit
/// can be compiled at once (more units cost more in all, but the longest is
/// shorter), else one a unit, its parts' files one after the other.
fn unit_files(build: &CxxBuild, jobs: usize) -> Vec<(String, Vec<String>)> {
    let parts: usize = build.units.iter().map(|(_, parts)| parts.len()).sum();
    let mut units = Vec::new();
    for (name, unit_parts) in &build.units {
        if jobs >= parts && unit_parts.len() > 1 {
            for (part, files) in unit_parts {
                units.push((format!("{name}_{part}"), files.clone()));
            }
        } else {
            units.push((name.clone(), unit_parts.iter().flat_map(|(_, files)| files.iter().cloned()).collect()));
        }
    }
    units
}

/// The program that the environment variable `var` names, else `default`.
fn tool(var: &str, default: &str) -> String {
    env::var(var).ok().filter(|s| !s.trim().is_empty()).unwrap_or_else(|| default.into())
}

/// The flags of every C++ compilation: those of `cxx_build.txt`, the build's
/// own, `-Werror` under `GULM_WERROR`, then `CXXFLAGS`.
fn compiler_flags(build: &CxxBuild, src: &Path) -> Vec<String> {
    let mut flags = build.flags.clone();
    flags.extend(["-Og", "-fPIC"].map(str::to_string));
    flags.push(format!("-I{}", src.display()));
    if env::var("GULM_WERROR").map_or(false, |v| !v.is_empty() && v != "0") {
        flags.push("-Werror".into());
    }
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }
    flags
}

/// Compiles each `(source, object)` unit, one compiler per unit, at most
/// `jobs` at once, in order; the output of each is read when it ends.
/// Panics with the errors of every unit that failed.
fn compile(cxx: &str, flags: &[String], units: &[(&PathBuf, &PathBuf)], jobs: usize) {
    let spawn = |source: &PathBuf, object: &PathBuf| {
        Command::new(cxx)
            .args(flags)
            .arg("-c")
            .arg(source)
            .arg("-o")
            .arg(object)
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
    };
    // The compilers running, oldest first; the oldest is waited for when
    // there is no room for another.
    let mut running: std::collections::VecDeque<(&PathBuf, std::io::Result<std::process::Child>)> =
        std::collections::VecDeque::new();
    let mut results = Vec::new();
    for &(source, object) in units {
        if running.len() >= jobs {
            if let Some((s, child)) = running.pop_front() {
                results.push((s, child.and_then(|c| c.wait_with_output())));
            }
        }
        running.push_back((source, spawn(source, object)));
    }
    for (s, child) in running {
        results.push((s, child.and_then(|c| c.wait_with_output())));
    }
    let mut failures = Vec::new();
    for (source, output) in results {
        match output {
            Ok(o) if o.status.success() => {
                // The compiler's warnings, which cargo shows for a crate of
                // the workspace and keeps quiet for a dependency.
                for line in String::from_utf8_lossy(&o.stderr).lines() {
                    println!("cargo:warning={line}");
                }
            }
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
}

/// Archives `objects` into `out_dir/libgulm_core.a` and returns its path.
fn archive(objects: &[PathBuf], out_dir: &Path) -> PathBuf {
    let lib = out_dir.join("libgulm_core.a");
    let _ = fs::remove_file(&lib);
    let ar = tool("AR", "ar");
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run `{ar}`: {e}"));
    if !status.success() {
        panic!("`{ar} crs` failed");
    }
    lib
}

/// The C++ standard library to link: `CXXSTDLIB`, else the target's usual
/// one (empty: none).
fn cxx_stdlib() -> String {
    match env::var("CXXSTDLIB") {
        Ok(s) => s,
        Err(_) => {
            let target = env::var("TARGET").unwrap_or_default();
            if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
                "c++".into()
            } else {
                "stdc++".into()
            }
        }
    }
}

/// Links the core library `lib` and the C++ standard library into the
/// plug-in, and into the viewer with its `viewer` units when there are any.
fn link(out_dir: &Path, lib: &Path, viewer: &[(PathBuf, PathBuf)]) {
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=gulm_core");
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("linux") {
        // A symbol missing from the core fails the link here rather than the
        // compiler's loading of the plug-in later, which only says that it
        // cannot find the crate.
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
    let stdlib = cxx_stdlib();
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={stdlib}");
    }
    if !viewer.is_empty() {
        // Cargo gives the libraries above to the library target only; the
        // binary names the viewer's objects, the core and the C++ standard
        // library itself, in that order, since a linker takes from an
        // archive only what the objects before it need.
        for arg in viewer.iter().map(|(_, object)| object.as_path()).chain([lib]) {
            println!("cargo:rustc-link-arg-bin=gulm-expand={}", arg.display());
        }
        if !stdlib.is_empty() {
            println!("cargo:rustc-link-arg-bin=gulm-expand=-l{stdlib}");
        }
    }
}

/// Watches the headers and sources of `dir` and of the folders in it, and
/// the directories themselves, which catches files that are added or
/// removed.
fn watch_dir(dir: &Path) {
    println!("cargo:rerun-if-changed={}", dir.display());
    let rd = match fs::read_dir(dir) {
        Ok(rd) => rd,
        Err(_) => return,
    };
    for path in rd.filter_map(|e| e.ok().map(|e| e.path())) {
        if path.is_dir() {
            watch_dir(&path);
        } else if matches!(path.extension().and_then(|e| e.to_str()), Some("cpp" | "h" | "def")) {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
}

/// With the `viewer` feature, the `(source, object)` units that the
/// `gulm-expand` binary adds to the core: the viewer's files, and the files
/// that read source text, which the core leaves out.
fn viewer_units(src: &Path, build: &CxxBuild, out_dir: &Path) -> Vec<(PathBuf, PathBuf)> {
    if env::var_os("CARGO_FEATURE_VIEWER").is_none() {
        return Vec::new();
    }
    watch_dir(&src.join("viewer"));
    build
        .viewer
        .iter()
        .chain(&build.text)
        .map(|file| {
            let stem = Path::new(file).file_stem().and_then(|s| s.to_str()).unwrap_or("text");
            (src.join(file), out_dir.join(format!("viewer_{stem}.o")))
        })
        .collect()
}

/// Writes `out_dir/name`, which includes `files` (relative to `src`) in
/// order, unless it already says so, and returns its path.
fn unity_source(name: &str, src: &Path, files: &[String], out_dir: &Path) -> PathBuf {
    let text: String = files.iter().map(|f| format!("#include \"{}\"\n", src.join(f).display())).collect();
    let unit = out_dir.join(name);
    if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
        fs::write(&unit, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", unit.display()));
    }
    unit
}

/// One entry of `src/host/wire.def`, `GULM_WIRE_<macro>(<name>, <value>)`.
struct WireEntry {
    macro_name: String,
    name: String,
    value: u32,
}

/// Reads the entries of `wire.def` at `path`; a line that does not read,
/// a name or a number given twice in one list, fail the build.
fn read_wire_def(path: &Path) -> Vec<WireEntry> {
    let content = fs::read_to_string(path).unwrap_or_else(|e| panic!("cannot read {}: {e}", path.display()));
    let mut entries: Vec<WireEntry> = Vec::new();
    for (n, line) in content.lines().enumerate() {
        let line = line.trim();
        if !line.starts_with("GULM_WIRE_") {
            continue;
        }
        macro_rules! bad {
            ($what:expr) => {
                wire_def_fault(path, n + 1, line, $what)
            };
        }
        let (macro_name, rest) = line.split_once('(').unwrap_or_else(|| bad!("no `(`"));
        let (args, after) = rest.split_once(')').unwrap_or_else(|| bad!("no `)`"));
        if !(after.trim().is_empty() || after.trim_start().starts_with("//")) {
            bad!("text after the entry");
        }
        let (name, value) = args.split_once(',').unwrap_or_else(|| bad!("not `NAME, NUMBER`"));
        let (name, value) = (name.trim(), value.trim());
        let word = name.bytes().all(|c| c.is_ascii_alphanumeric() || c == b'_');
        if name.is_empty() || !word || name.as_bytes()[0].is_ascii_digit() {
            bad!("the name is not a word");
        }
        if value.is_empty() || !value.bytes().all(|c| c.is_ascii_digit()) {
            bad!("the number is not decimal");
        }
        let value: u32 = value.parse().unwrap_or_else(|_| bad!("the number is too large"));
        let macro_name = &macro_name["GULM_WIRE_".len()..];
        if !matches!(macro_name, "KIND" | "STATUS" | "DELIMITER" | "RECORD") {
            bad!("unknown list");
        }
        if macro_name != "KIND" && value > u32::from(u8::MAX) {
            bad!("the number does not fit in a byte");
        }
        for e in entries.iter().filter(|e| e.macro_name == macro_name) {
            if e.name == name || e.value == value {
                bad!("a name or number given twice");
            }
        }
        entries.push(WireEntry { macro_name: macro_name.into(), name: name.into(), value });
    }
    entries
}

/// Fails the build for line `n` of `wire.def` at `path`, which says `line`.
fn wire_def_fault(path: &Path, n: usize, line: &str, what: &str) -> ! {
    panic!("{}:{n}: {what}: `{line}`", path.display())
}

/// Writes `out_dir/wire.rs` from `src/host/wire.def`: the enums `Kind`,
/// `Status` and `Tag` with the numbers of its lists, `Status::of` and
/// `Tag::of`, which read a number back, and the macros `delimiter_or` and
/// `delimiter_number`, which map the delimiters of `proc_macro` (whose
/// names the list uses) to their numbers and back.
fn write_wire(src: &Path, out_dir: &Path) {
    watch_dir(&src.join("host"));
    let path = src.join("host").join("wire.def");
    let entries = read_wire_def(&path);
    let list = |m: &str| -> Vec<(String, u32)> {
        entries.iter().filter(|e| e.macro_name == m).map(|e| (e.name.clone(), e.value)).collect()
    };
    let variants = |l: &[(String, u32)]| -> String { l.iter().map(|(n, v)| format!("    {n} = {v},\n")).collect() };
    let arms = |l: &[(String, u32)], ty: &str| -> String {
        l.iter().map(|(n, v)| format!("            {v} => {ty}::{n},\n")).collect()
    };
    let (kinds, statuses, records, delimiters) = (list("KIND"), list("STATUS"), list("RECORD"), list("DELIMITER"));
    let mut rs = String::from("// Written by build.rs from src/host/wire.def.\n\n");
    rs += "/// The macro that a call of the C entry expands.\n#[derive(Clone, Copy)]\nenum Kind {\n";
    rs += &variants(&kinds);
    rs += "}\n\n/// What the C entry returns.\n#[derive(Clone, Copy, PartialEq, Eq)]\nenum Status {\n";
    rs += &variants(&statuses);
    rs +=
        "}\n\nimpl Status {\n    /// The status numbered `rc`, if it is one.\n    fn of(rc: i32) -> Option<Status> {\n";
    rs += "        Some(match rc {\n";
    rs += &arms(&statuses, "Status");
    rs += "            _ => return None,\n        })\n    }\n}\n\n";
    rs += "/// The record tags of the wire format.\n#[derive(Clone, Copy, PartialEq, Eq)]\n#[repr(u8)]\nenum Tag {\n";
    rs += &variants(&records);
    rs += "}\n\nimpl Tag {\n    /// The tag written `b`, if it is one.\n    #[inline(always)]\n    fn of(b: u8) -> Option<Tag> {\n";
    rs += "        Some(match b {\n";
    rs += &arms(&records, "Tag");
    rs += "            _ => return None,\n        })\n    }\n}\n\n";
    // The delimiters are macros, as the readers of lib.rs are: a function
    // would be a call for every group in a build without optimisation.
    rs += "// The delimiter numbered `$byte` in a record that opens a group, else\n";
    rs += "// `$fallback` with the number bound to `$other`.\n";
    rs += "macro_rules! delimiter_or {\n    ($byte:expr, $other:ident => $fallback:expr) => {\n        match $byte {\n";
    rs += &delimiters.iter().map(|(n, v)| format!("            {v} => Delimiter::{n},\n")).collect::<String>();
    rs += "            $other => $fallback,\n        }\n    };\n}\n\n";
    rs += "// The number of the delimiter `$d` in a record that opens a group.\n";
    rs += "macro_rules! delimiter_number {\n    ($d:expr) => {\n        match $d {\n";
    rs += &delimiters.iter().map(|(n, v)| format!("            Delimiter::{n} => {v},\n")).collect::<String>();
    rs += "        }\n    };\n}\n";
    let out = out_dir.join("wire.rs");
    if fs::read_to_string(&out).ok().as_deref() != Some(rs.as_str()) {
        fs::write(&out, rs).unwrap_or_else(|e| panic!("cannot write {}: {e}", out.display()));
    }
}
