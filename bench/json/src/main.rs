//! Times three JSON readers on one large generated text: the JSON example's
//! parser (`gulm/examples/json.rs`), `serde_json` into a `Value`, and the
//! same grammar written with nom 7 (`nom_json.rs`), which returns the
//! example's value type.
//!
//! Two measures, each a median over RUNS runs:
//! - parse: the text (already in memory) to a value;
//! - parse and print: the same, then the value in compact form into an
//!   output buffer, as the example's command prints it (the example and the
//!   nom reader share the example's printer; serde_json uses its own
//!   `to_writer`).
//!
//! Within a run the six measurements go in a rotated order, so that load
//! from other work on the machine falls on every contender alike; the
//! fastest run of each is printed beside the median. Values are dropped
//! after the clock stops. Before timing, the example's value
//! and the nom reader's are checked to be equal.
//!
//! Usage: json_bench FILE [RUNS [ONLY]]. ONLY (`gulm`, `serde`, `nom`,
//! each with `-parse` or `-print`) runs just that measurement once, with
//! no check, for instruction counts under valgrind.

use std::io::Write as _;
use std::time::{Duration, Instant};

#[allow(dead_code)]
#[path = "../../../gulm/examples/json.rs"]
mod example;
mod nom_json;
#[path = "../../timing.rs"]
mod timing;

use timing::median;

#[derive(Clone, Copy, PartialEq)]
enum Reader {
    Gulm,
    Serde,
    Nom,
}

const READERS: [(Reader, &str); 3] =
    [(Reader::Gulm, "gulm json example"), (Reader::Serde, "serde_json Value"), (Reader::Nom, "nom 7 reader")];

/// A parsed value, kept until the clock has stopped.
#[allow(dead_code)]
enum Parsed<'a> {
    Example(example::Json<'a>),
    Serde(serde_json::Value),
}

/// The timed work: parses `text` with `reader` and, when `out` is given,
/// prints the value into it. Not inlined, so that instruction counts can
/// be taken of it alone (`count.sh`).
#[inline(never)]
fn work<'a>(reader: Reader, text: &'a str, out: Option<&mut Vec<u8>>) -> Parsed<'a> {
    match reader {
        Reader::Gulm | Reader::Nom => {
            let value = if reader == Reader::Gulm {
                example::document(&mut gulm::Gulm::new(text)).expect("the example rejected the text")
            } else {
                nom_json::document(text).expect("the nom reader rejected the text")
            };
            if let Some(out) = out {
                write!(out, "{value}").expect("writing to memory");
            }
            Parsed::Example(value)
        }
        Reader::Serde => {
            let value: serde_json::Value = serde_json::from_str(text).expect("serde_json rejected the text");
            if let Some(out) = out {
                serde_json::to_writer(&mut *out, &value).expect("writing to memory");
            }
            Parsed::Serde(value)
        }
    }
}

/// The time `work` takes; the value is dropped after the clock stops.
fn measure(reader: Reader, text: &str, out: Option<&mut Vec<u8>>) -> Duration {
    let start = Instant::now();
    let parsed = work(reader, text, out);
    let elapsed = start.elapsed();
    drop(parsed);
    elapsed
}

fn main() {
    let mut args = std::env::args().skip(1);
    let path = args.next().expect("usage: json_bench FILE [RUNS [ONLY]]");
    let runs: usize = args.next().map_or(5, |r| r.parse().expect("RUNS is a number"));
    let text = std::fs::read_to_string(&path).expect("cannot read the file");
    // Room for the printed form, reused by every run: growing it would
    // time the allocator and first touches of memory.
    let mut out = Vec::with_capacity(text.len() + text.len() / 4);

    if let Some(only) = args.next() {
        let (name, print) = only.split_once('-').expect("ONLY is READER-parse or READER-print");
        let reader = match name {
            "gulm" => Reader::Gulm,
            "serde" => Reader::Serde,
            "nom" => Reader::Nom,
            _ => panic!("unknown reader `{name}`"),
        };
        for _ in 0..runs {
            out.clear();
            measure(reader, &text, (print == "print").then_some(&mut out));
        }
        return;
    }

    {
        let ours = example::document(&mut gulm::Gulm::new(text.as_str())).expect("the example rejected the text");
        let theirs = nom_json::document(&text).expect("the nom reader rejected the text");
        assert!(ours == theirs, "the example and the nom reader read different values");
    }

    let mut parse = vec![Vec::new(); READERS.len()];
    let mut print = vec![Vec::new(); READERS.len()];
    let mut printed = [0; READERS.len()];
    for run in 0..runs {
        for k in 0..2 * READERS.len() {
            let slot = (k + run) % (2 * READERS.len());
            let (which, printing) = (slot / 2, slot % 2 == 1);
            let reader = READERS[which].0;
            if printing {
                out.clear();
                print[which].push(measure(reader, &text, Some(&mut out)));
                printed[which] = out.len();
            } else {
                parse[which].push(measure(reader, &text, None));
            }
        }
    }

    let mb = text.len() as f64 / 1e6;
    println!("input: {mb:.1} MB, {runs} runs of each: medians (fastest run in brackets)");
    for (title, times) in [("parse", parse), ("parse and print", print)] {
        let medians: Vec<f64> = times.iter().map(|t| median(t.clone()).as_secs_f64()).collect();
        let fastest: Vec<f64> = times.iter().map(|t| t.iter().min().expect("at least one run").as_secs_f64()).collect();
        println!("{title}:");
        for (i, (_, name)) in READERS.iter().enumerate() {
            let (t, f) = (medians[i], fastest[i]);
            println!(
                "  {name:<18} {t:>7.3} s {:>6.1} MB/s  {:>5.2}x serde_json  {:>5.2}x nom   [{f:.3} s  {:.2}x serde_json  {:.2}x nom]",
                mb / t,
                t / medians[1],
                t / medians[2],
                f / fastest[1],
                f / fastest[2]
            );
        }
    }
    println!("printed: {} bytes (gulm), {} (serde_json), {} (nom)", printed[0], printed[1], printed[2]);
}
