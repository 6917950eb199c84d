//! The trace as a tree of lines for the terminal.

use std::fmt::Write;

use super::record::{Node, Recorder, NONE};
use super::{found_at, quote};
use crate::source::Kind;

/// What the terminal tree shows; see [`Recorder::tree_text`].
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct TreeOptions {
    /// Show calls at most this many levels below the outermost shown ones.
    pub depth: Option<usize>,
    /// Show only the calls of these rules, each with the calls inside it;
    /// all calls when empty.
    pub rules: Vec<String>,
    /// Show the runtime's own parsers (primitives and combinators) too.
    pub raw: bool,
    /// Fold a run of three or more sibling calls of one rule with one
    /// outcome into the first and a line for the rest.
    pub fold: bool,
    /// Cut lines to this many characters.
    pub width: usize,
    /// Add the summary per rule after the tree.
    pub summary: bool,
}

impl Default for TreeOptions {
    fn default() -> Self {
        TreeOptions { depth: None, rules: Vec::new(), raw: false, fold: true, width: 100, summary: true }
    }
}

/// The tree with what a view of it needs: children lists, the displayed
/// children of each node (the runtime's parsers spliced out unless they
/// are asked for) and the path to the furthest failure.
pub(crate) struct View<'r> {
    pub(crate) recorder: &'r Recorder,
    pub(crate) nodes: Vec<Node>,
    pub(crate) children: Vec<Vec<u32>>,
    pub(crate) roots: Vec<u32>,
    pub(crate) furthest: Option<u32>,
    /// Whether each node lies on the path to the furthest failure.
    pub(crate) on_path: Vec<bool>,
}

impl<'r> View<'r> {
    pub(crate) fn new(recorder: &'r Recorder) -> Self {
        let (nodes, furthest) = recorder.tree();
        let mut children = vec![Vec::new(); nodes.len()];
        let mut roots = Vec::new();
        for (i, n) in nodes.iter().enumerate() {
            match n.parent {
                NONE => roots.push(i as u32),
                p => children[p as usize].push(i as u32),
            }
        }
        let mut on_path = vec![false; nodes.len()];
        let mut at = furthest.unwrap_or(NONE);
        while at != NONE {
            on_path[at as usize] = true;
            at = nodes[at as usize].parent;
        }
        View { recorder, nodes, children, roots, furthest, on_path }
    }

    pub(crate) fn name(&self, i: u32) -> &'static str {
        self.recorder.rules[self.nodes[i as usize].rule as usize].name
    }

    pub(crate) fn raw(&self, i: u32) -> bool {
        self.recorder.rules[self.nodes[i as usize].rule as usize].raw
    }

    /// Whether node `i` has a line of its own: a rule of the grammar, or
    /// any call when `raw` asks for all, or the furthest failure itself.
    pub(crate) fn shown(&self, i: u32, raw: bool) -> bool {
        raw || !self.raw(i) || self.furthest == Some(i)
    }

    /// The children of `i` as displayed: hidden calls replaced by their own
    /// displayed children.
    pub(crate) fn shown_children(&self, list: &[u32], raw: bool, out: &mut Vec<u32>) {
        // An explicit stack: the tree is as deep as the parse went.
        let mut todo: Vec<u32> = list.iter().rev().copied().collect();
        while let Some(c) = todo.pop() {
            if self.shown(c, raw) {
                out.push(c);
            } else {
                todo.extend(self.children[c as usize].iter().rev().copied());
            }
        }
    }
}

impl Recorder {
    /// The trace as a tree of lines, one per call: indented by depth, with
    /// the rule's name, its outcome, its span and the text it read, quoted
    /// and cut to `options.width`; then the furthest failure and the
    /// summary per rule.
    ///
    /// ```
    /// use gulm::trace::{Recorder, TreeOptions};
    /// use gulm::{digit, many1, parser, Gulm, Kind, Options, Result};
    ///
    /// #[parser]
    /// fn number(input: &mut Gulm<&str>) -> Result<Vec<char>> {
    ///     Ok(many1(digit)?)
    /// }
    ///
    /// let options = Options { debugger: Some(Box::new(Recorder::new())), stacked_context: false, ..Options::default() };
    /// let mut input = Gulm::with_options("4711", options);
    /// number(&mut input).unwrap();
    /// let recorder = input.debugger::<Recorder>().unwrap();
    /// let tree = recorder.tree_text(b"4711", Kind::Text, &TreeOptions { raw: true, summary: false, ..TreeOptions::default() });
    /// assert_eq!(
    ///     tree,
    ///     "number ok 1:1-1:5 \"4711\"\n\
    ///      \x20 many1 ok 1:1-1:5 \"4711\"\n\
    ///      \x20   digit ok 1:1-1:2 \"4\"\n\
    ///      \x20   digit ok ×3 more 1:2-1:5 \"711\"\n\
    ///      \x20   digit failed 1:5-1:5\n\
    ///      \x20     ! furthest failure at 1:5: expected digit, found end of input\n"
    /// );
    /// ```
    pub fn tree_text(&self, source: &[u8], kind: Kind, options: &TreeOptions) -> String {
        let view = View::new(self);
        let mut out = String::new();
        let mut tops = Vec::new();
        if options.rules.is_empty() {
            view.shown_children(&view.roots, options.raw, &mut tops);
        } else {
            // The outermost calls of the rules asked for.
            let mut todo: Vec<u32> = view.roots.iter().rev().copied().collect();
            while let Some(c) = todo.pop() {
                if options.rules.iter().any(|r| r == view.name(c)) {
                    tops.push(c);
                } else {
                    todo.extend(view.children[c as usize].iter().rev().copied());
                }
            }
        }
        let printer = Printer { view: &view, source, kind, options };
        // (node or folded run, depth); a run is (first, last, count).
        let mut todo: Vec<Item> = Vec::new();
        printer.push_siblings(&tops, 0, &mut todo);
        while let Some(item) = todo.pop() {
            match item {
                Item::Node(i, depth) => {
                    let mut kids = Vec::new();
                    view.shown_children(&view.children[i as usize], options.raw, &mut kids);
                    let cut = options.depth.map_or(false, |d| depth >= d) && !kids.is_empty();
                    printer.line(&mut out, i, depth, if cut { Some(count_below(&view, i)) } else { None });
                    // Under its call, or under the call that the depth
                    // limit cut when it lies below that one.
                    if view.furthest == Some(i) || (cut && view.on_path[i as usize]) {
                        printer.furthest_line(&mut out, depth + 1);
                    }
                    if !cut {
                        printer.push_siblings(&kids, depth + 1, &mut todo);
                    }
                }
                Item::Run(first, last, count, depth) => printer.run_line(&mut out, first, last, count, depth),
            }
        }
        let (_, elided) = self.calls();
        if elided > 0 {
            let _ = writeln!(out, "… {elided} calls past the limit of {} events were not recorded", self.limit());
        }
        if options.summary {
            out.push_str(&self.summary_text(options.raw));
        }
        out
    }

    /// The summary per rule as a table, busiest rules first; the runtime's
    /// own parsers only with `raw`.
    pub fn summary_text(&self, raw: bool) -> String {
        let mut rows: Vec<_> = self.summary().into_iter().filter(|s| raw || !s.raw).collect();
        rows.sort_by(|a, b| b.calls.cmp(&a.calls).then(a.rule.cmp(b.rule)));
        let width = rows.iter().map(|s| s.rule.chars().count()).max().unwrap_or(0).max(4);
        let mut out = format!(
            "{:<width$} {:>9} {:>9} {:>9} {:>11} {:>11} {:>8}\n",
            "rule", "calls", "ok", "failed", "bytes read", "rewound", "re-runs"
        );
        for s in rows {
            let _ = writeln!(
                out,
                "{:<width$} {:>9} {:>9} {:>9} {:>11} {:>11} {:>8}",
                s.rule,
                s.calls,
                s.successes,
                s.failures,
                s.bytes_read,
                s.bytes_rewound,
                if s.raw { "-".to_string() } else { s.reruns.to_string() }
            );
        }
        out
    }
}

enum Item {
    Node(u32, usize),
    Run(u32, u32, usize, usize),
}

/// How many calls lie below `i`.
fn count_below(view: &View, i: u32) -> usize {
    let mut todo = vec![i];
    let mut n = 0;
    while let Some(c) = todo.pop() {
        n += view.children[c as usize].len();
        todo.extend(view.children[c as usize].iter().copied());
    }
    n
}

struct Printer<'a, 'r> {
    view: &'a View<'r>,
    source: &'a [u8],
    kind: Kind,
    options: &'a TreeOptions,
}

impl Printer<'_, '_> {
    /// Pushes `list` onto the stack of lines to print, in reverse, with
    /// runs of the same rule and outcome folded.
    fn push_siblings(&self, list: &[u32], depth: usize, todo: &mut Vec<Item>) {
        let view = self.view;
        let same = |a: u32, b: u32| {
            let (na, nb) = (&view.nodes[a as usize], &view.nodes[b as usize]);
            na.rule == nb.rule && na.ok == nb.ok && !view.on_path[b as usize]
        };
        let mut items = Vec::new();
        let mut k = 0;
        while k < list.len() {
            let first = list[k];
            let mut end = k + 1;
            if self.options.fold && !view.on_path[first as usize] {
                while end < list.len() && same(first, list[end]) {
                    end += 1;
                }
            }
            if end - k >= 3 {
                items.push(Item::Node(first, depth));
                items.push(Item::Run(list[k + 1], list[end - 1], end - k - 1, depth));
            } else {
                end = k + 1;
                items.push(Item::Node(first, depth));
            }
            k = end;
        }
        todo.extend(items.into_iter().rev());
    }

    fn span(&self, from: &Node, to: &Node) -> String {
        match self.kind {
            Kind::Text => format!("{}:{}-{}:{}", from.from.line, from.from.column, to.to.line, to.to.column),
            Kind::Bytes => format!("bytes {}-{}", from.from.offset, to.to.offset),
        }
    }

    /// Ends `line` with `text` quoted and cut so that the line fits.
    fn finish(&self, out: &mut String, mut line: String, from: usize, to: usize, prefix: &str) {
        if to > from {
            let room = self.options.width.saturating_sub(line.chars().count() + prefix.len() + 1);
            line.push(' ');
            line.push_str(prefix);
            line.push_str(&quote(self.source, self.kind, from, to, room.max(8)));
        }
        out.push_str(&line);
        out.push('\n');
    }

    fn line(&self, out: &mut String, i: u32, depth: usize, cut: Option<usize>) {
        let n = &self.view.nodes[i as usize];
        let outcome = match n.ok {
            Some(true) => "ok",
            Some(false) => "failed",
            None => "unfinished",
        };
        let mut line = format!("{:indent$}{} {outcome} {}", "", self.view.name(i), self.span(n, n), indent = 2 * depth);
        if let Some(below) = cut {
            let _ = write!(line, " (+{below} calls)");
        }
        if n.to.offset > n.from.offset {
            self.finish(out, line, n.from.offset, n.to.offset, "");
        } else {
            // Nothing kept: what it read before it gave the text back.
            self.finish(out, line, n.from.offset, n.reach, "rewound ");
        }
    }

    fn run_line(&self, out: &mut String, first: u32, last: u32, count: usize, depth: usize) {
        let (a, b) = (&self.view.nodes[first as usize], &self.view.nodes[last as usize]);
        let outcome = if a.ok == Some(true) { "ok" } else { "failed" };
        let line = format!(
            "{:indent$}{} {outcome} ×{count} more {}",
            "",
            self.view.name(first),
            self.span(a, b),
            indent = 2 * depth
        );
        self.finish(out, line, a.from.offset, b.to.offset, "");
    }

    fn furthest_line(&self, out: &mut String, depth: usize) {
        let f = match self.view.recorder.furthest_record() {
            Some(f) => f,
            None => return,
        };
        let at = match self.kind {
            Kind::Text => format!("{}:{}", f.at.line, f.at.column),
            Kind::Bytes => format!("byte {}", f.at.offset),
        };
        let _ = writeln!(
            out,
            "{:indent$}! furthest failure at {at}: expected {}, found {}",
            "",
            super::one_of(&f.expected),
            found_at(self.source, self.kind, f.at.offset),
            indent = 2 * depth
        );
    }
}
