//! The trace as JSON lines: one event per line, in the order they
//! happened.

use std::fmt::Write;

use super::record::Recorder;
use super::{found_at, json_string, position_fields};
use crate::source::Kind;

impl Recorder {
    /// The recorded events as JSON lines (see [the schema](crate::trace#json-lines)).
    ///
    /// `source` is the input the calls read, as bytes, and `kind` its
    /// kind; they give the line and column of text positions and what
    /// stood at the furthest failure.
    ///
    /// ```
    /// use gulm::trace::Recorder;
    /// use gulm::{digit, Gulm, Kind, Options};
    ///
    /// let options = Options { debugger: Some(Box::new(Recorder::new())), stacked_context: false, ..Options::default() };
    /// let mut input = Gulm::with_options("7", options);
    /// digit(&mut input).unwrap();
    /// let lines = input.debugger::<Recorder>().unwrap().jsonl(b"7", Kind::Text);
    /// let lines: Vec<&str> = lines.lines().collect();
    /// assert_eq!(lines[1], r#"{"event":"enter","rule":"digit","raw":true,"depth":0,"at":0,"line":1,"col":1}"#);
    /// assert_eq!(lines[2], r#"{"event":"exit","rule":"digit","raw":true,"depth":0,"ok":true,"from":0,"to":1,"reach":1}"#);
    /// ```
    pub fn jsonl(&self, source: &[u8], kind: Kind) -> String {
        let (nodes, furthest) = self.tree();
        let kind_name = match kind {
            Kind::Text => "text",
            Kind::Bytes => "bytes",
        };
        let mut out = String::new();
        let _ = writeln!(out, r#"{{"event":"input","kind":"{kind_name}","length":{}}}"#, source.len());
        let recorded = self.nodes.len();
        let mut stack: Vec<u32> = Vec::new();
        let mut expects = self.expects.iter().peekable();
        let exit = |out: &mut String, i: u32| {
            let n = &nodes[i as usize];
            let rule = &self.rules[n.rule as usize];
            let _ = write!(out, r#"{{"event":"exit","rule":{}"#, json_string(rule.name));
            if rule.raw {
                out.push_str(r#","raw":true"#);
            }
            let _ = write!(out, r#","depth":{},"ok":"#, n.depth);
            match n.ok {
                Some(ok) => out.push_str(if ok { "true" } else { "false" }),
                None => out.push_str("null"),
            }
            let _ = writeln!(out, r#","from":{},"to":{},"reach":{}}}"#, n.from.offset, n.to.offset, n.reach);
        };
        let (_, left_out) = self.calls();
        let elided = |out: &mut String| {
            if left_out > 0 || self.elided_expected > 0 {
                let _ = writeln!(out, r#"{{"event":"elided","calls":{left_out},"expected":{}}}"#, self.elided_expected);
            }
        };
        for j in 0..=nodes.len() as u32 {
            while let Some(e) = expects.next_if(|e| e.before <= j) {
                while stack.last().map_or(false, |&top| top != e.node) {
                    exit(&mut out, stack.pop().expect("not empty"));
                }
                let depth = stack.len();
                let _ = writeln!(
                    out,
                    r#"{{"event":"expected","what":{},"depth":{depth},"at":{}{}}}"#,
                    json_string(&e.what),
                    e.at.offset,
                    position_fields(e.at)
                );
            }
            let n = match nodes.get(j as usize) {
                Some(n) => n,
                None => break,
            };
            if j as usize == recorded {
                // The path to the furthest failure follows what was left out.
                while stack.last().map_or(false, |&top| top != n.parent) {
                    exit(&mut out, stack.pop().expect("not empty"));
                }
                elided(&mut out);
            }
            // An outermost call (parent `NONE`) closes every open one.
            while stack.last().map_or(false, |&top| top != n.parent) {
                exit(&mut out, stack.pop().expect("not empty"));
            }
            let rule = &self.rules[n.rule as usize];
            let _ = write!(out, r#"{{"event":"enter","rule":{}"#, json_string(rule.name));
            if rule.raw {
                out.push_str(r#","raw":true"#);
            }
            let _ = writeln!(out, r#","depth":{},"at":{}{}}}"#, n.depth, n.from.offset, position_fields(n.from));
            stack.push(j);
        }
        while let Some(top) = stack.pop() {
            exit(&mut out, top);
        }
        if nodes.len() == recorded {
            elided(&mut out);
        }
        if let Some(f) = self.furthest_record() {
            let expected: Vec<String> = f.expected.iter().map(|e| json_string(e)).collect();
            let _ = write!(
                out,
                r#"{{"event":"furthest","at":{}{},"expected":[{}]"#,
                f.at.offset,
                position_fields(f.at),
                expected.join(",")
            );
            let _ = write!(out, r#","found":{}"#, json_string(&found_at(source, kind, f.at.offset)));
            if let Some(node) = furthest.and_then(|i| nodes.get(i as usize)) {
                let _ = write!(out, r#","rule":{}"#, json_string(self.rules[node.rule as usize].name));
            }
            out.push_str("}\n");
        }
        for s in self.summary() {
            let _ = write!(out, r#"{{"event":"summary","rule":{}"#, json_string(s.rule));
            if s.raw {
                out.push_str(r#","raw":true"#);
            }
            let _ = writeln!(
                out,
                r#","calls":{},"successes":{},"failures":{},"bytes_read":{},"bytes_rewound":{},"reruns":{}}}"#,
                s.calls, s.successes, s.failures, s.bytes_read, s.bytes_rewound, s.reruns
            );
        }
        out
    }
}
