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
//!
//! Every user of the macros compiles this script, without optimisation, on
//! the way to the C++ units, so it is written to compile fast: it reads its
//! lists with loops over bytes, builds text with `push_str`, and calls few
//! generic functions of the standard library, since each of those is
//! compiled again in every crate that calls it. Paths are strings; the
//! files they name are read only from the directories cargo gives.
use std::env;
use std::fs;
use std::io::Write;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Child, Command, Stdio};

// --- text ----------------------------------------------------------------

/// Whether `b` separates words: a blank, a tab or a line end.
fn is_blank(b: u8) -> bool {
    b == b' ' || b == b'\t' || b == b'\r' || b == b'\n'
}

/// The word of `s` at or after byte `*at`, with `*at` moved past it; `None`
/// when only blanks are left.
fn next_word<'a>(s: &'a str, at: &mut usize) -> Option<&'a str> {
    let b = s.as_bytes();
    let mut i = *at;
    while i < b.len() && is_blank(b[i]) {
        i += 1;
    }
    let start = i;
    while i < b.len() && !is_blank(b[i]) {
        i += 1;
    }
    *at = i;
    if start == i {
        None
    } else {
        Some(&s[start..i])
    }
}

/// The line of `s` that starts at byte `*at`, without its line feed, with
/// `*at` moved to the next one; `None` at the end.
fn next_line<'a>(s: &'a str, at: &mut usize) -> Option<&'a str> {
    let b = s.as_bytes();
    let start = *at;
    if start >= b.len() {
        return None;
    }
    let mut i = start;
    while i < b.len() && b[i] != b'\n' {
        i += 1;
    }
    *at = i + 1;
    Some(&s[start..i])
}

/// `s` without the blanks at its ends.
fn trim(s: &str) -> &str {
    let b = s.as_bytes();
    let (mut i, mut j) = (0, b.len());
    while i < j && is_blank(b[i]) {
        i += 1;
    }
    while j > i && is_blank(b[j - 1]) {
        j -= 1;
    }
    &s[i..j]
}

/// Where the byte `c` first stands in `s`.
fn find(s: &str, c: u8) -> Option<usize> {
    let b = s.as_bytes();
    let mut i = 0;
    while i < b.len() {
        if b[i] == c {
            return Some(i);
        }
        i += 1;
    }
    None
}

/// Whether `needle` stands in `s`.
fn contains(s: &str, needle: &str) -> bool {
    let (h, n) = (s.as_bytes(), needle.as_bytes());
    let mut i = 0;
    while i + n.len() <= h.len() {
        if &h[i..i + n.len()] == n {
            return true;
        }
        i += 1;
    }
    false
}

/// The number that the decimal digits `s` write, `None` for anything else
/// or a number that does not fit.
fn decimal(s: &str) -> Option<usize> {
    if s.is_empty() {
        return None;
    }
    let mut n: usize = 0;
    for &c in s.as_bytes() {
        if !c.is_ascii_digit() {
            return None;
        }
        n = n.checked_mul(10)?.checked_add(usize::from(c - b'0'))?;
    }
    Some(n)
}

/// Appends `n` in decimal to `s`.
fn push_number(s: &mut String, n: usize) {
    if n >= 10 {
        push_number(s, n / 10);
    }
    s.push(char::from(b'0' + (n % 10) as u8));
}

/// Appends the word `w` to the blank-separated list `list`.
fn add_word(list: &mut String, w: &str) {
    if !list.is_empty() {
        list.push(' ');
    }
    list.push_str(w);
}

/// Appends the words of `s` from byte `at` on to `list`.
fn add_words(list: &mut String, s: &str, mut at: usize) {
    while let Some(w) = next_word(s, &mut at) {
        add_word(list, w);
    }
}

/// `a`/`b`, the path `b` (relative) in the directory `a`.
fn join(a: &str, b: &str) -> String {
    let mut p = String::from(a);
    p.push('/');
    p.push_str(b);
    p
}

// --- the build's environment -------------------------------------------

/// The variable `var` of the environment, `None` when it is not set or not
/// Unicode.
fn var(var: &str) -> Option<String> {
    env::var(var).ok()
}

/// The directory that cargo gives in `var`.
fn cargo_dir(name: &str) -> String {
    match var(name) {
        Some(d) => d,
        None => fail3(name, " is not set to a Unicode path", ""),
    }
}

/// Tells cargo `line` (a `cargo:` instruction).
fn cargo(key: &str, value: &str) {
    let mut line = String::from("cargo:");
    line.push_str(key);
    line.push('=');
    line.push_str(value);
    line.push('\n');
    if std::io::stdout().write_all(line.as_bytes()).is_err() {
        fail3("cannot write to cargo", "", "");
    }
}

/// Fails the build with `a`, `b` and, when there is one, `: c`.
fn fail3(a: &str, b: &str, c: &str) -> ! {
    let mut m = String::from(a);
    m.push_str(b);
    if !c.is_empty() {
        m.push_str(": ");
        m.push_str(c);
    }
    panic!("{}", m)
}

/// What an error of the system says.
fn error_text(e: &std::io::Error) -> String {
    e.to_string()
}

/// The text of `path`, or a failed build that names it.
fn read(path: &str) -> String {
    match fs::read_to_string(path) {
        Ok(s) => s,
        Err(e) => fail3("cannot read ", path, &error_text(&e)),
    }
}

/// Writes `text` to `path` unless it already says so, which keeps its
/// modification time for the compilers' and cargo's checks.
fn write_if_changed(path: &str, text: &str) {
    if let Ok(old) = fs::read_to_string(path) {
        if old == text {
            return;
        }
    }
    if let Err(e) = fs::write(path, text) {
        fail3("cannot write ", path, &error_text(&e));
    }
}

// --- cxx_build.txt -----------------------------------------------------

/// One part of a unit as `cxx_build.txt` gives it: the unit's name, the
/// part's (empty for a unit given whole), and its files in order, separated
/// by blanks.
struct Part {
    unit: String,
    part: String,
    files: String,
}

/// What `cxx_build.txt` gives: the flags, the parts of the plug-in's units
/// in the order they first appear, the files that read source text and the
/// viewer's files (each blank-separated).
struct CxxBuild {
    flags: String,
    parts: Vec<Part>,
    text: String,
    viewer: String,
}

fn read_cxx_build(path: &str) -> CxxBuild {
    let content = read(path);
    let mut b = CxxBuild { flags: String::new(), parts: Vec::new(), text: String::new(), viewer: String::new() };
    let mut next = 0;
    while let Some(line) = next_line(&content, &mut next) {
        let mut at = 0;
        let directive = match next_word(line, &mut at) {
            Some(w) if !w.starts_with('#') => w,
            _ => continue,
        };
        if directive == "flags" {
            add_words(&mut b.flags, line, at);
        } else if directive == "unit" {
            let full = match next_word(line, &mut at) {
                Some(w) => w,
                None => fail3(path, ": a unit without a name", ""),
            };
            let (unit, part) = match find(full, b'/') {
                Some(i) => (&full[..i], &full[i + 1..]),
                None => (full, ""),
            };
            let mut i = 0;
            while i < b.parts.len() && !(b.parts[i].unit == unit && b.parts[i].part == part) {
                i += 1;
            }
            if i == b.parts.len() {
                b.parts.push(Part { unit: unit.to_string(), part: part.to_string(), files: String::new() });
            }
            add_words(&mut b.parts[i].files, line, at);
        } else if directive == "text" {
            add_words(&mut b.text, line, at);
        } else if directive == "viewer" {
            add_words(&mut b.viewer, line, at);
        } else {
            let mut m = String::from(path);
            m.push_str(": unknown directive `");
            m.push_str(directive);
            m.push('`');
            fail3(&m, "", "");
        }
    }
    b
}

// --- the build ----------------------------------------------------------

fn main() {
    let manifest = cargo_dir("CARGO_MANIFEST_DIR");
    let out_dir = cargo_dir("OUT_DIR");
    let src = join(&manifest, "src");

    let build = read_inputs(&manifest, &src);
    let cxx = tool("CXX", "c++");
    let flags = compiler_flags(&build, &src);
    let jobs = job_limit();
    // The translation units, a pair of strings a unit, its source and then
    // its object: the core's first, whose objects go into the library, then
    // the viewer's.
    let mut units: Vec<String> = Vec::new();
    unity_sources(&build, jobs, &src, &out_dir, &mut units);
    let core = units.len();
    viewer_units(&src, &build, &out_dir, &mut units);
    compile(&cxx, &flags, &units, jobs);
    let lib = archive(&units[..core], &out_dir);
    link(&out_dir, &lib, &units[core..]);
    write_wire(&src, &out_dir);
}

/// Tells cargo what the build depends on, and reads `cxx_build.txt`.
fn read_inputs(manifest: &str, src: &str) -> CxxBuild {
    cargo("rerun-if-changed", "build.rs");
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB", "GULM_WERROR"] {
        cargo("rerun-if-env-changed", var);
    }
    let list = join(manifest, "cxx_build.txt");
    cargo("rerun-if-changed", &list);
    let build = read_cxx_build(&list);
    for dir in ["base", "syntax", "diagnostic", "macro_input", "expand"] {
        watch_dir(&join(src, dir));
    }
    build
}

/// How many compilers may run at once: cargo's job limit (`NUM_JOBS`), else
/// the machine's parallelism.
fn job_limit() -> usize {
    cargo("rerun-if-env-changed", "NUM_JOBS");
    if let Some(n) = var("NUM_JOBS") {
        if let Some(n) = decimal(trim(&n)) {
            return if n == 0 { 1 } else { n };
        }
    }
    match std::thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_) => 1,
    }
}

/// Writes the translation units to compile with `jobs` compilers at once,
/// each a file of `out_dir` that includes its files of `src` in order, and
/// adds each to `units`, its source and then its object: one a part when
/// every part of every unit can be compiled at once (more units cost more
/// in all, but the longest is shorter), else one a unit, its parts' files
/// one after the other. The units come in the order their names first
/// appear.
fn unity_sources(build: &CxxBuild, jobs: usize, src: &str, out_dir: &str, units: &mut Vec<String>) {
    let parts = &build.parts;
    let split = jobs >= parts.len();
    for i in 0..parts.len() {
        let unit = &parts[i].unit;
        // Each unit once, where its name first appears.
        let mut seen = false;
        let mut count = 0;
        for (j, p) in parts.iter().enumerate() {
            if p.unit == *unit {
                seen |= j < i;
                count += 1;
            }
        }
        if seen {
            continue;
        }
        let mut whole = String::new();
        for p in &parts[i..] {
            if p.unit != *unit {
                continue;
            }
            if split && count > 1 {
                let mut name = unit.clone();
                name.push('_');
                name.push_str(&p.part);
                unity_source(&name, src, &p.files, out_dir, units);
            } else {
                add_words(&mut whole, &p.files, 0);
            }
        }
        if !(split && count > 1) {
            unity_source(unit, src, &whole, out_dir, units);
        }
    }
}

/// Writes `out_dir/unity_NAME.cpp`, which includes `files` (blank-separated,
/// relative to `src`) in order, unless it already says so, and adds it and
/// its object to `units`.
fn unity_source(name: &str, src: &str, files: &str, out_dir: &str, units: &mut Vec<String>) {
    let mut text = String::new();
    let mut at = 0;
    while let Some(f) = next_word(files, &mut at) {
        text.push_str("#include \"");
        text.push_str(src);
        text.push('/');
        text.push_str(f);
        text.push_str("\"\n");
    }
    let mut unit = join(out_dir, "unity_");
    unit.push_str(name);
    let mut object = unit.clone();
    unit.push_str(".cpp");
    object.push_str(".o");
    write_if_changed(&unit, &text);
    units.push(unit);
    units.push(object);
}

/// The program that the environment variable `name` names, else `default`.
fn tool(name: &str, default: &str) -> String {
    match var(name) {
        Some(s) if !trim(&s).is_empty() => s,
        _ => default.to_string(),
    }
}

/// The flags of every C++ compilation: those of `cxx_build.txt`, the build's
/// own, `-Werror` under `GULM_WERROR`, then `CXXFLAGS`.
fn compiler_flags(build: &CxxBuild, src: &str) -> String {
    let mut flags = build.flags.clone();
    add_word(&mut flags, "-Og");
    add_word(&mut flags, "-fPIC");
    let mut include = String::from("-I");
    include.push_str(src);
    add_word(&mut flags, &include);
    if let Some(v) = var("GULM_WERROR") {
        if !v.is_empty() && v != "0" {
            add_word(&mut flags, "-Werror");
        }
    }
    if let Some(extra) = var("CXXFLAGS") {
        add_words(&mut flags, &extra, 0);
    }
    flags
}

// --- compiling ----------------------------------------------------------

/// A command of `program`, which is never dropped: the script ends soon
/// after, and a command's destructor (of its arguments and its table of
/// environment changes) is a good part of what compiling the script costs.
fn command(program: &str) -> ManuallyDrop<Command> {
    ManuallyDrop::new(Command::new(program))
}

/// Starts the compiler on one unit, its output kept for when it ends.
fn spawn(cxx: &str, flags: &str, source: &str, object: &str) -> std::io::Result<Child> {
    let mut c = command(cxx);
    let mut at = 0;
    while let Some(f) = next_word(flags, &mut at) {
        c.arg(f);
    }
    c.arg("-c").arg(source).arg("-o").arg(object).stdout(Stdio::piped()).stderr(Stdio::piped());
    c.spawn()
}

/// Waits for the compiler of `source` (or takes the failure to start it)
/// and appends to `failures` what to report when it failed; its warnings
/// go to cargo on the way. Returns whether it succeeded.
fn finish(cxx: &str, source: &str, child: std::io::Result<Child>, failures: &mut Vec<u8>) -> bool {
    let output = match child {
        Ok(c) => c.wait_with_output(),
        Err(e) => Err(e),
    };
    let o = match output {
        Ok(o) => o,
        Err(e) => {
            failures.extend_from_slice(b"cannot run the C++ compiler `");
            failures.extend_from_slice(cxx.as_bytes());
            failures.extend_from_slice(b"`: ");
            failures.extend_from_slice(error_text(&e).as_bytes());
            failures.push(b'\n');
            return false;
        }
    };
    if o.status.success() {
        // The compiler's warnings, which cargo shows for a crate of the
        // workspace and keeps quiet for a dependency.
        let (err, mut lines) = (&o.stderr, Vec::new());
        let mut start = 0;
        while start < err.len() {
            let mut end = start;
            while end < err.len() && err[end] != b'\n' {
                end += 1;
            }
            let next = end + 1;
            if end > start && err[end - 1] == b'\r' {
                end -= 1;
            }
            lines.extend_from_slice(b"cargo:warning=");
            lines.extend_from_slice(&err[start..end]);
            lines.push(b'\n');
            start = next;
        }
        if std::io::stdout().write_all(&lines).is_err() {
            fail3("cannot write to cargo", "", "");
        }
        return true;
    }
    failures.extend_from_slice(source.as_bytes());
    failures.extend_from_slice(b" failed to compile:\n");
    failures.extend_from_slice(&o.stdout);
    failures.extend_from_slice(&o.stderr);
    failures.push(b'\n');
    false
}

/// Compiles each unit of `units` (source, then object, a pair a unit), one
/// compiler per unit, at most `jobs` at once, in order; the oldest running
/// is waited for when there is no room for another. Fails the build with
/// the errors of every unit that failed.
fn compile(cxx: &str, flags: &str, units: &[String], jobs: usize) {
    // The compilers running, oldest first, each with the index of its unit.
    let mut running: Vec<(usize, std::io::Result<Child>)> = Vec::new();
    let mut failures = Vec::new();
    let mut failed = 0;
    let mut i = 0;
    while i < units.len() || !running.is_empty() {
        if i < units.len() && running.len() < jobs {
            running.push((i, spawn(cxx, flags, &units[i], &units[i + 1])));
            i += 2;
            continue;
        }
        let (at, child) = running.remove(0);
        if !finish(cxx, &units[at], child, &mut failures) {
            failed += 1;
        }
    }
    if failed > 0 {
        let _ = std::io::stderr().write_all(&failures);
        let mut m = String::new();
        push_number(&mut m, failed);
        fail3(&m, " C++ file(s) failed to compile", "");
    }
}

/// Archives the objects of `units` (source, then object) into
/// `out_dir/libgulm_core.a` and returns its path.
fn archive(units: &[String], out_dir: &str) -> String {
    let lib = join(out_dir, "libgulm_core.a");
    let _ = fs::remove_file(&lib);
    let ar = tool("AR", "ar");
    let mut c = command(&ar);
    c.arg("crs").arg(&lib);
    let mut i = 1;
    while i < units.len() {
        c.arg(&units[i]);
        i += 2;
    }
    let mut m = String::from("`");
    m.push_str(&ar);
    match c.status() {
        Ok(s) if s.success() => lib,
        Ok(_) => fail3(&m, " crs` failed", ""),
        Err(e) => {
            m.push('`');
            fail3("cannot run ", &m, &error_text(&e))
        }
    }
}

// --- linking ------------------------------------------------------------

/// The C++ standard library to link: `CXXSTDLIB`, else the target's usual
/// one (empty: none).
fn cxx_stdlib() -> String {
    if let Some(s) = var("CXXSTDLIB") {
        return s;
    }
    let target = var("TARGET").unwrap_or_default();
    if contains(&target, "apple") || contains(&target, "freebsd") || contains(&target, "openbsd") {
        "c++".to_string()
    } else {
        "stdc++".to_string()
    }
}

/// Links the core library `lib` and the C++ standard library into the
/// plug-in, and into the viewer with its units (source, then object) when
/// there are any.
fn link(out_dir: &str, lib: &str, viewer: &[String]) {
    let mut search = String::from("native=");
    search.push_str(out_dir);
    cargo("rustc-link-search", &search);
    cargo("rustc-link-lib", "static=gulm_core");
    if var("CARGO_CFG_TARGET_OS").unwrap_or_default() == "linux" {
        // A symbol missing from the core fails the link here rather than the
        // compiler's loading of the plug-in later, which only says that it
        // cannot find the crate.
        cargo("rustc-link-arg", "-Wl,-z,defs");
    }
    let stdlib = cxx_stdlib();
    if !stdlib.is_empty() {
        let mut l = String::from("dylib=");
        l.push_str(&stdlib);
        cargo("rustc-link-lib", &l);
    }
    if !viewer.is_empty() {
        // Cargo gives the libraries above to the library target only; the
        // binary names the viewer's objects, the core and the C++ standard
        // library itself, in that order, since a linker takes from an
        // archive only what the objects before it need.
        let mut i = 1;
        while i < viewer.len() {
            bin_link_arg(&viewer[i]);
            i += 2;
        }
        bin_link_arg(lib);
        if !stdlib.is_empty() {
            let mut l = String::from("-l");
            l.push_str(&stdlib);
            bin_link_arg(&l);
        }
    }
}

/// Gives the viewer's binary the link argument `arg`.
fn bin_link_arg(arg: &str) {
    let mut a = String::from("gulm-expand=");
    a.push_str(arg);
    cargo("rustc-link-arg-bin", &a);
}

/// Watches the headers and sources of `dir` and of the folders in it, and
/// the directories themselves, which catches files that are added or
/// removed.
fn watch_dir(dir: &str) {
    cargo("rerun-if-changed", dir);
    let rd = match fs::read_dir(dir) {
        Ok(rd) => rd,
        Err(_) => return,
    };
    for entry in rd {
        let name = match entry {
            Ok(e) => match e.file_name().into_string() {
                Ok(n) => n,
                Err(_) => continue,
            },
            Err(_) => continue,
        };
        let path = join(dir, &name);
        if Path::new(path.as_str()).is_dir() {
            watch_dir(&path);
        } else if name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".def") {
            // A name that is only the extension (`.h`) is a hidden file
            // without one.
            if name != ".cpp" && name != ".h" && name != ".def" {
                cargo("rerun-if-changed", &path);
            }
        }
    }
}

/// With the `viewer` feature, adds to `units` (source, then object) the
/// units that the `gulm-expand` binary adds to the core: the viewer's
/// files, and the files that read source text, which the core leaves out.
fn viewer_units(src: &str, build: &CxxBuild, out_dir: &str, units: &mut Vec<String>) {
    if var("CARGO_FEATURE_VIEWER").is_none() {
        return;
    }
    watch_dir(&join(src, "viewer"));
    let mut files = build.viewer.clone();
    add_words(&mut files, &build.text, 0);
    let mut at = 0;
    while let Some(file) = next_word(&files, &mut at) {
        // The object is named after the file without its directory and
        // its extension.
        let b = file.as_bytes();
        let mut start = b.len();
        while start > 0 && b[start - 1] != b'/' {
            start -= 1;
        }
        let mut end = b.len();
        while end > start + 1 && b[end - 1] != b'.' {
            end -= 1;
        }
        let stem = if end > start + 1 { &file[start..end - 1] } else { &file[start..] };
        let mut object = String::from("viewer_");
        object.push_str(if stem.is_empty() { "text" } else { stem });
        object.push_str(".o");
        units.push(join(src, file));
        units.push(join(out_dir, &object));
    }
}

// --- the wire -----------------------------------------------------------

/// The lists of `src/host/wire.def`, `GULM_WIRE_<list>(<name>, <value>)`.
const WIRE_LISTS: [&str; 4] = ["KIND", "STATUS", "DELIMITER", "RECORD"];

/// Reads the entries of `wire.def` at `path` into one list of `name value`
/// lines per list of `WIRE_LISTS`; a line that does not read, a name or a
/// number given twice in one list, fail the build.
fn read_wire_def(path: &str) -> [String; 4] {
    let content = read(path);
    let mut lists = [String::new(), String::new(), String::new(), String::new()];
    let (mut next, mut n) = (0, 0);
    while let Some(line) = next_line(&content, &mut next) {
        n += 1;
        let line = trim(line);
        if !line.starts_with("GULM_WIRE_") {
            continue;
        }
        let what = wire_entry(line, &mut lists);
        if !what.is_empty() {
            let mut m = String::from(path);
            m.push(':');
            push_number(&mut m, n);
            m.push_str(": ");
            m.push_str(what);
            m.push_str(": `");
            m.push_str(line);
            m.push('`');
            fail3(&m, "", "");
        }
    }
    lists
}

/// Adds the entry `line` of `wire.def` to its list of `lists`, or says what
/// is wrong with it.
fn wire_entry(line: &str, lists: &mut [String; 4]) -> &'static str {
    let open = match find(line, b'(') {
        Some(i) => i,
        None => return "no `(`",
    };
    let rest = &line[open + 1..];
    let close = match find(rest, b')') {
        Some(i) => i,
        None => return "no `)`",
    };
    let (args, after) = (&rest[..close], trim(&rest[close + 1..]));
    if !(after.is_empty() || after.starts_with("//")) {
        return "text after the entry";
    }
    let comma = match find(args, b',') {
        Some(i) => i,
        None => return "not `NAME, NUMBER`",
    };
    let (name, value) = (trim(&args[..comma]), trim(&args[comma + 1..]));
    let nb = name.as_bytes();
    let mut word = !nb.is_empty() && !nb[0].is_ascii_digit();
    for &c in nb {
        word &= c.is_ascii_alphanumeric() || c == b'_';
    }
    if !word {
        return "the name is not a word";
    }
    let number = match decimal(value) {
        Some(v) if v <= u32::MAX as usize => v,
        Some(_) => return "the number is too large",
        None => return "the number is not decimal",
    };
    let list_name = &line["GULM_WIRE_".len()..open];
    let mut list = 0;
    while list < WIRE_LISTS.len() && WIRE_LISTS[list] != list_name {
        list += 1;
    }
    if list == WIRE_LISTS.len() {
        return "unknown list";
    }
    if list != 0 && number > 255 {
        return "the number does not fit in a byte";
    }
    // The number as written, without leading zeros.
    let mut entry = String::from(name);
    entry.push(' ');
    push_number(&mut entry, number);
    let value = &entry[name.len() + 1..];
    let mut at = 0;
    while let Some(n) = next_word(&lists[list], &mut at) {
        let v = next_word(&lists[list], &mut at).unwrap_or("");
        if n == name || v == value {
            return "a name or number given twice";
        }
    }
    add_word(&mut lists[list], &entry);
    ""
}

/// Appends, for each entry of `list` (a name and a value, blank-separated),
/// `before`, the name, `middle`, the value and `after`; with `value_first`,
/// the value and then the name.
fn each_entry(rs: &mut String, list: &str, value_first: bool, before: &str, middle: &str, after: &str) {
    let mut at = 0;
    while let Some(name) = next_word(list, &mut at) {
        let value = next_word(list, &mut at).unwrap_or("");
        let (a, b) = if value_first { (value, name) } else { (name, value) };
        rs.push_str(before);
        rs.push_str(a);
        rs.push_str(middle);
        rs.push_str(b);
        rs.push_str(after);
    }
}

/// Writes `out_dir/wire.rs` from `src/host/wire.def`: the enums `Kind`,
/// `Status` and `Tag` with the numbers of its lists, `Status::of` and
/// `Tag::of`, which read a number back, and the macros `delimiter_or` and
/// `delimiter_number`, which map the delimiters of `proc_macro` (whose
/// names the list uses) to their numbers and back.
fn write_wire(src: &str, out_dir: &str) {
    let host = join(src, "host");
    watch_dir(&host);
    let [kinds, statuses, delimiters, records] = read_wire_def(&join(&host, "wire.def"));
    let mut rs = String::from("// Written by build.rs from src/host/wire.def.\n\n");
    rs.push_str("/// The macro that a call of the C entry expands.\n#[derive(Clone, Copy)]\nenum Kind {\n");
    each_entry(&mut rs, &kinds, false, "    ", " = ", ",\n");
    rs.push_str("}\n\n/// What the C entry returns.\n#[derive(Clone, Copy, PartialEq, Eq)]\nenum Status {\n");
    each_entry(&mut rs, &statuses, false, "    ", " = ", ",\n");
    rs.push_str("}\n\nimpl Status {\n    /// The status numbered `rc`, if it is one.\n");
    rs.push_str("    fn of(rc: i32) -> Option<Status> {\n        Some(match rc {\n");
    each_entry(&mut rs, &statuses, true, "            ", " => Status::", ",\n");
    rs.push_str("            _ => return None,\n        })\n    }\n}\n\n");
    rs.push_str("/// The record tags of the wire format.\n#[derive(Clone, Copy, PartialEq, Eq)]\n#[repr(u8)]\n");
    rs.push_str("enum Tag {\n");
    each_entry(&mut rs, &records, false, "    ", " = ", ",\n");
    rs.push_str("}\n\nimpl Tag {\n    /// The tag written `b`, if it is one.\n    #[inline(always)]\n");
    rs.push_str("    fn of(b: u8) -> Option<Tag> {\n        Some(match b {\n");
    each_entry(&mut rs, &records, true, "            ", " => Tag::", ",\n");
    rs.push_str("            _ => return None,\n        })\n    }\n}\n\n");
    // The delimiters are macros, as the readers of lib.rs are: a function
    // would be a call for every group in a build without optimisation.
    rs.push_str("// The delimiter numbered `$byte` in a record that opens a group, else\n");
    rs.push_str("// `$fallback` with the number bound to `$other`.\n");
    rs.push_str("macro_rules! delimiter_or {\n    ($byte:expr, $other:ident => $fallback:expr) => {\n");
    rs.push_str("        match $byte {\n");
    each_entry(&mut rs, &delimiters, true, "            ", " => Delimiter::", ",\n");
    rs.push_str("            $other => $fallback,\n        }\n    };\n}\n\n");
    rs.push_str("// The number of the delimiter `$d` in a record that opens a group.\n");
    rs.push_str("macro_rules! delimiter_number {\n    ($d:expr) => {\n        match $d {\n");
    each_entry(&mut rs, &delimiters, false, "            Delimiter::", " => ", ",\n");
    rs.push_str("        }\n    };\n}\n");
    write_if_changed(&join(out_dir, "wire.rs"), &rs);
}
