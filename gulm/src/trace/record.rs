//! The recording debugger: every call of a parser function as a node of a
//! tree, what the primitives expected, the furthest failure and the path to
//! it, and counts per rule.

use std::collections::{HashMap, HashSet};

use crate::debug::Debugger;
use crate::expected::Expected;
use crate::location::{ParserInfo, Position, Span};

/// How many events a [`Recorder`] keeps by default (calls and expectations
/// together); see [`Recorder::with_limit`].
pub const DEFAULT_LIMIT: usize = 100_000;

/// The most (rule, offset) pairs remembered to count re-runs; beyond it
/// re-runs are counted only at offsets already seen.
const RERUN_MEMORY: usize = 4_000_000;

/// No node: the parent of an outermost call.
pub(crate) const NONE: u32 = u32::MAX;

/// One call of a parser function.
#[derive(Clone, Copy, Debug)]
pub(crate) struct Node {
    /// Index into [`Recorder::rules`].
    pub(crate) rule: u32,
    /// The calling node, or [`NONE`].
    pub(crate) parent: u32,
    /// Nesting level, 0 for the outermost calls.
    pub(crate) depth: u32,
    /// Where the call started.
    pub(crate) from: Position,
    /// Where the input stood when it returned (after any rewinding).
    pub(crate) to: Position,
    /// The furthest offset that it or any call inside it reached; beyond
    /// `to` is text that was read and given back.
    pub(crate) reach: usize,
    /// Its outcome; `None` while it runs, or when it never returned.
    pub(crate) ok: Option<bool>,
}

/// A primitive, combinator or label looked for something and did not find
/// it, inside the call `node`, after the calls before `before` had started.
#[derive(Clone, Debug)]
pub(crate) struct Expect {
    pub(crate) node: u32,
    pub(crate) before: u32,
    pub(crate) what: String,
    pub(crate) at: Position,
}

/// A rule's name and whether it is one of the runtime's own parsers.
#[derive(Clone, Copy, Debug)]
pub(crate) struct Rule {
    pub(crate) name: &'static str,
    pub(crate) raw: bool,
}

/// What one rule did over the whole parse.
#[derive(Clone, Debug, Default, PartialEq, Eq)]
pub struct RuleSummary {
    /// The rule's name.
    pub rule: &'static str,
    /// Whether it is one of the runtime's own parsers.
    pub raw: bool,
    /// How many times it was called.
    pub calls: u64,
    /// How many of those calls succeeded.
    pub successes: u64,
    /// How many failed.
    pub failures: u64,
    /// Bytes its calls went over, from where each started to the furthest
    /// place it or a call inside it reached, given back or not.
    pub bytes_read: u64,
    /// Of those, the bytes that were given back (read, then rewound).
    pub bytes_rewound: u64,
    /// Calls that started at an offset where the same rule had already
    /// been called: work done again after backtracking. Counted for the
    /// grammar's rules, not for the runtime's own parsers (a primitive
    /// tried at one place with other arguments is not the same work).
    pub reruns: u64,
}

/// A call that has not returned yet.
#[derive(Clone, Copy, Debug)]
struct Open {
    /// Its node, when it was recorded.
    node: u32,
    rule: u32,
    /// A number unique to this call.
    seq: u64,
    reach: usize,
}

/// The furthest place where something was expected.
#[derive(Clone, Debug)]
pub(crate) struct Furthest {
    pub(crate) at: Position,
    /// Everything expected there, in the order it was looked for.
    pub(crate) expected: Vec<String>,
    /// The call that looked first there: a recorded node, or the last of
    /// [`Recorder::path`] when it lies beyond the limit.
    pub(crate) node: u32,
}

/// A call on the way to the furthest failure that came after the limit,
/// kept so that the path to that failure is whole.
#[derive(Clone, Copy, Debug)]
struct PathNode {
    seq: u64,
    node: Node,
}

/// A [`Debugger`] that records the calls of parser functions as a tree,
/// for the outputs of [`trace`](crate::trace): JSON lines, the terminal
/// tree and the page.
///
/// It keeps at most a limit of events (calls and expectations together,
/// [`DEFAULT_LIMIT`] unless [`with_limit`](Recorder::with_limit) says
/// otherwise); past it the calls are counted but not kept, except those on
/// the path to the furthest failure, which is always whole. The summary
/// counts every call.
///
/// ```
/// use gulm::trace::Recorder;
/// use gulm::{digit, parser, Gulm, Options, Result};
///
/// #[parser]
/// fn pair(input: &mut Gulm<&str>) -> Result<(char, char)> {
///     Ok((digit()?, digit()?))
/// }
///
/// let options = Options { debugger: Some(Box::new(Recorder::new())), stacked_context: false, ..Options::default() };
/// let mut input = Gulm::with_options("1x", options);
/// assert!(pair(&mut input).is_err());
/// let recorder = input.debugger::<Recorder>().unwrap();
/// let summary = recorder.summary();
/// assert_eq!((summary[0].rule, summary[0].calls, summary[0].failures), ("pair", 1, 1));
/// assert_eq!(recorder.furthest(), Some((1, vec!["digit".to_string()])));
/// ```
#[derive(Clone, Debug)]
pub struct Recorder {
    limit: usize,
    pub(crate) rules: Vec<Rule>,
    rule_ids: HashMap<(&'static str, bool), u32>,
    pub(crate) nodes: Vec<Node>,
    pub(crate) expects: Vec<Expect>,
    stack: Vec<Open>,
    stats: Vec<RuleSummary>,
    seen: HashSet<u64>,
    furthest: Option<Furthest>,
    /// The calls to the furthest failure that lie beyond the limit, with
    /// the recorded call they hang from.
    path: Vec<PathNode>,
    path_parent: u32,
    /// Calls and expectations left out past the limit (the calls of the
    /// path included: see [`calls`](Recorder::calls)).
    elided_calls: u64,
    pub(crate) elided_expected: u64,
    seq: u64,
    /// The end of the call that returned last: where a call that never
    /// returned is taken to have stopped.
    last: Position,
}

impl Default for Recorder {
    fn default() -> Self {
        Recorder::new()
    }
}

impl Recorder {
    /// A recorder that keeps [`DEFAULT_LIMIT`] events.
    pub fn new() -> Self {
        Recorder::with_limit(DEFAULT_LIMIT)
    }

    /// A recorder that keeps at most `limit` events.
    pub fn with_limit(limit: usize) -> Self {
        Recorder {
            limit,
            rules: Vec::new(),
            rule_ids: HashMap::new(),
            nodes: Vec::new(),
            expects: Vec::new(),
            stack: Vec::new(),
            stats: Vec::new(),
            seen: HashSet::new(),
            furthest: None,
            path: Vec::new(),
            path_parent: NONE,
            elided_calls: 0,
            elided_expected: 0,
            seq: 0,
            last: Position::START,
        }
    }

    /// How many events it keeps at most.
    pub fn limit(&self) -> usize {
        self.limit
    }

    /// How many calls it has recorded (the path to the furthest failure
    /// included), and how many it left out past its limit.
    pub fn calls(&self) -> (usize, u64) {
        // The calls on the path were counted as left out when they began.
        (self.nodes.len() + self.path.len(), self.elided_calls - self.path.len() as u64)
    }

    /// The furthest byte offset where something was expected, and
    /// everything expected there in the order it was looked for.
    pub fn furthest(&self) -> Option<(usize, Vec<String>)> {
        self.furthest.as_ref().map(|f| (f.at.offset, f.expected.clone()))
    }

    /// Calls, successes, failures, bytes read and re-runs of every rule,
    /// in the order the rules were first called.
    pub fn summary(&self) -> Vec<RuleSummary> {
        self.stats.clone()
    }

    fn rule_id(&mut self, info: &ParserInfo) -> u32 {
        if let Some(&id) = self.rule_ids.get(&(info.name, info.raw)) {
            return id;
        }
        let id = self.rules.len() as u32;
        self.rules.push(Rule { name: info.name, raw: info.raw });
        self.stats.push(RuleSummary { rule: info.name, raw: info.raw, ..RuleSummary::default() });
        self.rule_ids.insert((info.name, info.raw), id);
        id
    }

    fn room(&self) -> bool {
        self.nodes.len() + self.expects.len() < self.limit
    }

    /// The innermost recorded call on the stack.
    fn recorded_top(&self) -> u32 {
        self.stack.iter().rev().find(|o| o.node != NONE).map_or(NONE, |o| o.node)
    }

    /// The recorded calls with the path to the furthest failure grafted
    /// on, every call closed (those that never returned end where the last
    /// one did), and the index of the furthest failure's node.
    pub(crate) fn tree(&self) -> (Vec<Node>, Option<u32>) {
        let mut nodes = self.nodes.clone();
        let mut furthest = self.furthest.as_ref().map(|f| f.node);
        if !self.path.is_empty() {
            let base = nodes.len() as u32;
            for (i, p) in self.path.iter().enumerate() {
                let mut node = p.node;
                node.parent = if i == 0 { self.path_parent } else { base + i as u32 - 1 };
                nodes.push(node);
            }
            if furthest.map_or(false, |f| f >= base) {
                furthest = Some(nodes.len() as u32 - 1);
            }
        }
        for node in &mut nodes {
            if node.ok.is_none() {
                node.from = node.from.min(self.last);
                node.to = self.last;
            }
            node.reach = node.reach.max(node.to.offset);
        }
        (nodes, furthest)
    }

    pub(crate) fn furthest_record(&self) -> Option<&Furthest> {
        self.furthest.as_ref()
    }
}

impl Debugger for Recorder {
    fn on_entry(&mut self, info: &ParserInfo) {
        let rule = self.rule_id(info);
        self.seq += 1;
        let node = if self.room() {
            let parent = self.recorded_top();
            self.nodes.push(Node {
                rule,
                parent,
                depth: self.stack.len() as u32,
                // Not known before the call returns: the hooks give the
                // start with the exit. Until then, where the last call
                // ended.
                from: self.last,
                to: self.last,
                reach: 0,
                ok: None,
            });
            (self.nodes.len() - 1) as u32
        } else {
            self.elided_calls += 1;
            NONE
        };
        self.stack.push(Open { node, rule, seq: self.seq, reach: 0 });
    }

    fn on_exit(&mut self, _info: &ParserInfo, ok: bool, ctxt: Span) {
        let open = match self.stack.pop() {
            Some(open) => open,
            None => return,
        };
        let reach = open.reach.max(ctxt.end.offset).max(ctxt.start.offset);
        if let Some(parent) = self.stack.last_mut() {
            parent.reach = parent.reach.max(reach);
        }
        self.last = ctxt.end;
        let closed = |node: &mut Node| {
            node.from = ctxt.start;
            node.to = ctxt.end;
            node.reach = reach;
            node.ok = Some(ok);
        };
        if open.node != NONE {
            closed(&mut self.nodes[open.node as usize]);
        } else if let Some(p) = self.path.iter_mut().find(|p| p.seq == open.seq) {
            closed(&mut p.node);
        }
        let stats = &mut self.stats[open.rule as usize];
        stats.calls += 1;
        if ok {
            stats.successes += 1;
        } else {
            stats.failures += 1;
        }
        stats.bytes_read += (reach - ctxt.start.offset) as u64;
        stats.bytes_rewound += (reach - ctxt.end.offset.max(ctxt.start.offset)) as u64;
        if !self.rules[open.rule as usize].raw {
            let key = (u64::from(open.rule) << 40) | (ctxt.start.offset as u64 & ((1 << 40) - 1));
            if self.seen.contains(&key) {
                stats.reruns += 1;
            } else if self.seen.len() < RERUN_MEMORY {
                self.seen.insert(key);
            }
        }
    }

    fn on_expected(&mut self, what: &Expected, at: Position) {
        let further = self.furthest.as_ref().map_or(true, |f| at.offset > f.at.offset);
        let here = !further && self.furthest.as_ref().map_or(false, |f| at.offset == f.at.offset);
        let text = if further || here || self.room() { Some(what.to_string()) } else { None };
        if further {
            let node = self.furthest_node();
            self.furthest = Some(Furthest { at, expected: vec![text.clone().unwrap_or_default()], node });
        } else if here {
            let text = text.as_deref().unwrap_or_default();
            let furthest = self.furthest.as_mut().expect("checked above");
            if !furthest.expected.iter().any(|e| e == text) {
                furthest.expected.push(text.to_string());
            }
        }
        if self.room() {
            let node = self.recorded_top();
            let before = self.nodes.len() as u32;
            self.expects.push(Expect { node, before, what: text.unwrap_or_default(), at });
        } else {
            self.elided_expected += 1;
        }
    }
}

impl Recorder {
    /// The node of the call that looks for something at a new furthest
    /// place: the innermost call, recorded, or else kept on the path.
    fn furthest_node(&mut self) -> u32 {
        let top = match self.stack.last() {
            Some(top) => *top,
            None => return NONE,
        };
        if top.node != NONE {
            self.path.clear();
            return top.node;
        }
        // Beyond the limit: keep the calls from the innermost recorded
        // one down, which return later and fill themselves in.
        let first = self.stack.iter().rposition(|o| o.node != NONE).map_or(0, |i| i + 1);
        self.path_parent = if first == 0 { NONE } else { self.stack[first - 1].node };
        let last = self.last;
        self.path = self.stack[first..]
            .iter()
            .enumerate()
            .map(|(i, o)| PathNode {
                seq: o.seq,
                node: Node {
                    rule: o.rule,
                    parent: NONE,
                    depth: (first + i) as u32,
                    from: last,
                    to: last,
                    reach: 0,
                    ok: None,
                },
            })
            .collect();
        // Marks the furthest failure as the path's last call (see `tree`).
        self.nodes.len() as u32 + self.path.len() as u32 - 1
    }
}
