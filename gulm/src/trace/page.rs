//! The trace as one self-contained page: the input beside a tree of the
//! calls, with everything (style, script, data) inline.

use std::fmt::Write;

use super::record::{Recorder, NONE};
use super::{found_at, json_string};
use crate::source::Kind;

/// The page around the data: style and script, which read the data from
/// the element `#trace-data`.
const TEMPLATE: &str = include_str!("page.html");

impl Recorder {
    /// The trace as one HTML page that needs nothing from the network: the
    /// input (as text, or as a hex dump for bytes) beside a collapsible
    /// tree of the calls, the furthest failure with what was expected
    /// there, and the summary per rule.
    ///
    /// The tree is drawn by the page's script from data in the page; each
    /// call's element carries `data-rule`, `data-from`, `data-to` (byte
    /// offsets) and `data-ok` (`true`, `false`, or `none` for a call that
    /// never returned), and the furthest failure's `data-furthest`.
    ///
    /// ```
    /// use gulm::trace::Recorder;
    /// use gulm::{digit, Gulm, Kind, Options};
    ///
    /// let options = Options { debugger: Some(Box::new(Recorder::new())), stacked_context: false, ..Options::default() };
    /// let mut input = Gulm::with_options("x", options);
    /// assert!(digit(&mut input).is_err());
    /// let page = input.debugger::<Recorder>().unwrap().page(b"x", Kind::Text);
    /// assert!(page.starts_with("<!DOCTYPE html>") && !page.contains("http://") && !page.contains("https://"));
    /// ```
    pub fn page(&self, source: &[u8], kind: Kind) -> String {
        let (nodes, furthest) = self.tree();
        let mut data = String::with_capacity(source.len() * 2 + nodes.len() * 24 + 1024);
        data.push('{');
        match kind {
            Kind::Text => {
                let _ = write!(data, r#""kind":"text","source":{}"#, json_string(&String::from_utf8_lossy(source)));
            }
            Kind::Bytes => {
                data.push_str(r#""kind":"bytes","source":""#);
                for b in source {
                    let _ = write!(data, "{b:02x}");
                }
                data.push('"');
            }
        }
        data.push_str(r#","length":"#);
        let _ = write!(data, "{}", source.len());
        data.push_str(r#","rules":["#);
        for (i, rule) in self.rules.iter().enumerate() {
            if i > 0 {
                data.push(',');
            }
            let _ = write!(data, "[{},{}]", json_string(rule.name), u8::from(rule.raw));
        }
        // Seven numbers per call: rule, parent (-1 for none), from, to,
        // reach, outcome (1, 0, -1 for none), depth.
        data.push_str(r#"],"nodes":["#);
        for (i, n) in nodes.iter().enumerate() {
            if i > 0 {
                data.push(',');
            }
            let parent = if n.parent == NONE { -1 } else { i64::from(n.parent) };
            let ok = match n.ok {
                Some(true) => 1,
                Some(false) => 0,
                None => -1,
            };
            let _ =
                write!(data, "{},{},{},{},{},{},{}", n.rule, parent, n.from.offset, n.to.offset, n.reach, ok, n.depth);
        }
        data.push_str(r#"],"expects":["#);
        for (i, e) in self.expects.iter().enumerate() {
            if i > 0 {
                data.push(',');
            }
            let node = if e.node == NONE { -1 } else { i64::from(e.node) };
            let _ = write!(data, "[{node},{},{}]", e.at.offset, json_string(&e.what));
        }
        data.push(']');
        if let Some(f) = self.furthest_record() {
            let expected: Vec<String> = f.expected.iter().map(|e| json_string(e)).collect();
            let node = furthest.map_or(-1, i64::from);
            let _ = write!(
                data,
                r#","furthest":{{"node":{node},"at":{},"expected":[{}],"found":{}}}"#,
                f.at.offset,
                expected.join(","),
                json_string(&found_at(source, kind, f.at.offset))
            );
        }
        data.push_str(r#","summary":["#);
        for (i, s) in self.summary().iter().enumerate() {
            if i > 0 {
                data.push(',');
            }
            let _ = write!(
                data,
                "[{},{},{},{},{},{},{},{}]",
                json_string(s.rule),
                u8::from(s.raw),
                s.calls,
                s.successes,
                s.failures,
                s.bytes_read,
                s.bytes_rewound,
                s.reruns
            );
        }
        let _ = write!(data, r#"],"elided":[{},{}],"limit":{}}}"#, self.calls().1, self.elided_expected, self.limit());
        TEMPLATE.replacen("/*TRACE-DATA*/", &data, 1)
    }
}
