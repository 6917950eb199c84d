//! The runtime's modules form layers, and every module uses only its own
//! layer and those below it: this reads `src/**/*.rs`, collects the paths
//! through `crate::` and `super::` that each module's code names (its
//! `#[cfg(test)]` modules and comments left out), and fails on an edge
//! that climbs, and on a cycle.
//!
//! docs/architecture.md lists the same layers.

use std::collections::{BTreeMap, BTreeSet};
use std::path::{Path, PathBuf};

/// The layers from the bottom up. A module not named here belongs to the
/// layer of the nearest enclosing module that is.
const LAYERS: &[&[&str]] = &[
    // Vocabulary: places, expectations, the kinds of source.
    &["location", "expected", "source", "result"],
    // Errors and debugging, which know nothing of the cursor.
    &["error", "debug", "trace"],
    // The furthest-failure record and the recorded errors.
    &["failure"],
    // The stream: the cursor, its settings, the generated code's traits.
    &["stream"],
    // What the generated code and the parsers build on: the old public
    // path of the stream's items, switch! arms, the traced fast path.
    &["input", "arm", "traced"],
    // Primitive parsers and tokens over text.
    &["primitives", "token"],
    // Generic combinators; their module re-exports the tokens as well.
    &["combinators"],
    // Pieces of text built with the combinators, and bytes.
    &["text", "bytes"],
    // Parsers built on all of those.
    &["lists", "precedence", "recovery", "trace::finish"],
    // The macros and the crate root, which re-exports everything.
    &["macros", "crate"],
];

/// The module path of a source file, `crate` for `lib.rs`.
fn module_of(src: &Path, file: &Path) -> String {
    let rel = file.strip_prefix(src).unwrap().with_extension("");
    let mut parts: Vec<String> = rel.iter().map(|p| p.to_string_lossy().into_owned()).collect();
    if parts.last().map(String::as_str) == Some("mod") {
        parts.pop();
    }
    if parts == ["lib"] {
        return "crate".to_string();
    }
    parts.join("::")
}

fn rust_files(dir: &Path, out: &mut Vec<PathBuf>) {
    let mut entries: Vec<PathBuf> = std::fs::read_dir(dir).unwrap().map(|e| e.unwrap().path()).collect();
    entries.sort();
    for path in entries {
        if path.is_dir() {
            rust_files(&path, out);
        } else if path.extension().map_or(false, |e| e == "rs") {
            out.push(path);
        }
    }
}

/// The code of a file without comments, string literals and the
/// `#[cfg(test)]` items, which may use anything.
fn code_of(text: &str) -> String {
    let mut out = String::new();
    let mut lines = text.lines();
    while let Some(line) = lines.next() {
        if line.trim() == "#[cfg(test)]" {
            // Skip the item that follows, up to its closing brace.
            let mut depth = 0i32;
            let mut opened = false;
            for line in lines.by_ref() {
                let code = strip(line);
                depth += code.matches('{').count() as i32 - code.matches('}').count() as i32;
                opened |= code.contains('{');
                if (opened && depth <= 0) || (!opened && code.trim_end().ends_with(';')) {
                    break;
                }
            }
            continue;
        }
        out.push_str(&strip(line));
        out.push('\n');
    }
    out
}

/// A line without its comment and with string literals emptied.
fn strip(line: &str) -> String {
    let chars: Vec<char> = line.chars().collect();
    let mut out = String::new();
    let (mut i, mut in_string) = (0, false);
    while i < chars.len() {
        let c = chars[i];
        if in_string {
            match c {
                '\\' => i += 1,
                '"' => {
                    in_string = false;
                    out.push('"');
                }
                _ => {}
            }
        } else if c == '/' && chars.get(i + 1) == Some(&'/') {
            break;
        } else if c == '\'' && chars.get(i + 1) == Some(&'"') && chars.get(i + 2) == Some(&'\'') {
            // The character `"`, which would otherwise open a string.
            out.push_str("' '");
            i += 2;
        } else {
            in_string = c == '"';
            out.push(c);
        }
        i += 1;
    }
    out
}

/// The paths a piece of code names through `crate::` and `super::`,
/// resolved from the module `from`; the braces of `use` lists are
/// expanded.
fn paths_in(code: &str, from: &str) -> Vec<String> {
    let mut found = Vec::new();
    let bytes = code.as_bytes();
    for start in ["crate::", "super::"] {
        let mut at = 0;
        while let Some(i) = code[at..].find(start).map(|i| i + at) {
            at = i + start.len();
            let before = if i == 0 { b' ' } else { bytes[i - 1] };
            if before.is_ascii_alphanumeric() || before == b'_' || before == b'$' || before == b':' {
                continue;
            }
            // The whole path with its segments, `super::super::x` included.
            let mut end = i;
            while end < bytes.len() && (bytes[end].is_ascii_alphanumeric() || bytes[end] == b'_' || bytes[end] == b':')
            {
                end += 1;
            }
            let path = code[i..end].trim_end_matches(':').to_string();
            let here = module_at(code, from, i);
            let mut base: Vec<&str> = if here == "crate" { Vec::new() } else { here.split("::").collect() };
            let mut segments: Vec<&str> = path.split("::").collect();
            if segments[0] == "crate" {
                base.clear();
                segments.remove(0);
            } else {
                while segments.first() == Some(&"super") {
                    segments.remove(0);
                    base.pop();
                }
            }
            let prefix: Vec<String> = base.iter().chain(segments.iter()).map(|s| s.to_string()).collect();
            if end + 1 < bytes.len() && code[end - 2..].starts_with("::{") {
                // A `use` list: each of its items, nested lists included.
                let close = matching_brace(code, end);
                expand_list(&prefix.join("::"), &code[end + 1..close], &mut found);
            } else {
                found.push(prefix.join("::"));
            }
        }
    }
    found
}

/// The module that the code at byte `at` of a file of module `file` lies
/// in: the file's own, or one declared inline (`mod body { … }`).
fn module_at(code: &str, file: &str, at: usize) -> String {
    let mut module = file.to_string();
    let mut from = 0;
    while let Some(i) = code[from..at].find("mod ").map(|i| i + from) {
        from = i + 4;
        let before = if i == 0 { b' ' } else { code.as_bytes()[i - 1] };
        if before.is_ascii_alphanumeric() || before == b'_' {
            continue;
        }
        let rest = &code[i + 4..];
        let name: String = rest.chars().take_while(|c| c.is_ascii_alphanumeric() || *c == '_').collect();
        let open = i + 4 + name.len();
        if name.is_empty() || !code[open..].starts_with(" {") {
            continue;
        }
        let close = matching_brace(code, open + 1);
        if close > at {
            module = if module == "crate" { name } else { format!("{module}::{name}") };
        } else {
            from = close;
        }
    }
    module
}

fn matching_brace(code: &str, open: usize) -> usize {
    let mut depth = 0;
    for (i, c) in code[open..].char_indices() {
        match c {
            '{' => depth += 1,
            '}' => {
                depth -= 1;
                if depth == 0 {
                    return open + i;
                }
            }
            _ => {}
        }
    }
    code.len()
}

/// The paths of the items of a `use` list under `prefix`.
fn expand_list(prefix: &str, list: &str, found: &mut Vec<String>) {
    let (mut depth, mut current) = (0, String::new());
    let mut items = Vec::new();
    for c in list.chars() {
        match c {
            '{' => depth += 1,
            '}' => depth -= 1,
            ',' if depth == 0 => {
                items.push(std::mem::take(&mut current));
                continue;
            }
            _ => {}
        }
        current.push(c);
    }
    items.push(current);
    for item in items.iter().map(|s| s.trim()).filter(|s| !s.is_empty()) {
        match item.split_once("::{") {
            Some((head, rest)) => {
                let inner = rest.trim_end().strip_suffix('}').unwrap_or(rest);
                let head = head.trim();
                let under = if prefix.is_empty() { head.to_string() } else { format!("{prefix}::{head}") };
                expand_list(&under, inner, found);
            }
            None if prefix.is_empty() => found.push(item.to_string()),
            None => found.push(format!("{prefix}::{item}")),
        }
    }
}

/// The module of `path` among `modules`: the longest that begins it, the
/// crate root when none does.
fn target<'m>(path: &str, modules: &'m BTreeSet<String>) -> &'m str {
    let segments: Vec<&str> = path.split("::").collect();
    for n in (1..=segments.len()).rev() {
        if let Some(m) = modules.get(&segments[..n].join("::")) {
            return m;
        }
    }
    modules.get("crate").unwrap()
}

/// The layer of a module: its own entry, else its nearest ancestor's.
fn layer(module: &str) -> Option<usize> {
    let mut name = module.to_string();
    loop {
        if let Some(l) = LAYERS.iter().position(|layer| layer.contains(&name.as_str())) {
            return Some(l);
        }
        name = name.rsplit_once("::")?.0.to_string();
    }
}

/// Every module with the modules it uses.
fn graph() -> BTreeMap<String, BTreeSet<String>> {
    let src = Path::new(env!("CARGO_MANIFEST_DIR")).join("src");
    let mut files = Vec::new();
    rust_files(&src, &mut files);
    let modules: BTreeSet<String> = files.iter().map(|f| module_of(&src, f)).collect();
    let mut edges = BTreeMap::new();
    for file in &files {
        let from = module_of(&src, file);
        let code = code_of(&std::fs::read_to_string(file).unwrap());
        let uses: BTreeSet<String> = paths_in(&code, &from)
            .iter()
            // The plug-in's macros, which the crate root re-exports.
            .filter(|p| *p != "parser" && *p != "switch")
            .map(|p| target(p, &modules).to_string())
            // A module's own items and its children are part of it.
            .filter(|to| *to != from && !to.starts_with(&format!("{from}::")))
            .collect();
        edges.insert(from, uses);
    }
    edges
}

#[test]
fn every_module_uses_only_its_layer_and_those_below() {
    let graph = graph();
    assert!(graph.len() > 20 && graph["stream::text"].contains("stream"), "the reader missed the modules: {graph:?}");
    let mut wrong = Vec::new();
    for (from, uses) in &graph {
        let own = match layer(from) {
            Some(own) => own,
            None => {
                wrong.push(format!("{from} is in no layer"));
                continue;
            }
        };
        for to in uses {
            if layer(to).map_or(true, |l| l > own) {
                wrong.push(format!("{from} (layer {own}) uses {to} (layer {:?})", layer(to)));
            }
        }
    }
    assert!(wrong.is_empty(), "edges against the layers:\n{}", wrong.join("\n"));
}

#[test]
fn the_modules_use_each_other_without_a_cycle() {
    let graph = graph();
    // Depth-first, with the path so far: a module met again on it closes a
    // cycle.
    fn visit<'g>(
        m: &'g str,
        graph: &'g BTreeMap<String, BTreeSet<String>>,
        path: &mut Vec<&'g str>,
        done: &mut BTreeSet<&'g str>,
    ) -> Option<Vec<String>> {
        if let Some(i) = path.iter().position(|p| *p == m) {
            let mut cycle: Vec<String> = path[i..].iter().map(|s| s.to_string()).collect();
            cycle.push(m.to_string());
            return Some(cycle);
        }
        if !done.insert(m) {
            return None;
        }
        path.push(m);
        for to in graph.get(m).into_iter().flatten() {
            if let Some(cycle) = visit(to, graph, path, done) {
                return Some(cycle);
            }
        }
        path.pop();
        None
    }
    let mut done = BTreeSet::new();
    for m in graph.keys() {
        if let Some(cycle) = visit(m, &graph, &mut Vec::new(), &mut done) {
            panic!("the modules use each other in a cycle: {}", cycle.join(" -> "));
        }
    }
}

#[test]
fn the_reader_finds_edges_through_lists_super_and_inline_paths() {
    let code = code_of(
        "use crate::{error::Error, location::{Position, Span}};\n\
         use super::Gulm; // crate::debug in a comment\n\
         fn f() { crate::trace::from_env(\"crate::source\"); let c = '\"'; super::super::x::y(); }\n\
         mod inner {\n    use super::*;\n    use super::super::Kind;\n}\n\
         #[cfg(test)]\nmod tests {\n    use crate::bytes;\n}\n",
    );
    let paths = paths_in(&code, "stream::text");
    assert_eq!(
        paths,
        [
            "error::Error",
            "location::Position",
            "location::Span",
            "trace::from_env",
            "stream::Gulm",
            "x::y",
            "stream::text",
            "stream::Kind"
        ]
    );
}
