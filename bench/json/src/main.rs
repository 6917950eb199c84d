//! Parses one large generated JSON text with the JSON example's parser and
//! with `serde_json::from_str` into a `Value`, several times each,
//! alternating, and prints the medians. Only the parse is timed: the text
//! is read into memory first, and the parsed value is dropped after the
//! clock stops.
//!
//! Usage: json_bench FILE [RUNS]

use std::time::{Duration, Instant};

#[allow(dead_code)]
#[path = "../../../gulm/examples/json.rs"]
mod example;

fn median(mut times: Vec<Duration>) -> Duration {
    times.sort();
    times[times.len() / 2]
}

fn main() {
    let mut args = std::env::args().skip(1);
    let path = args.next().expect("usage: json_bench FILE [RUNS]");
    let runs: usize = args.next().map_or(5, |r| r.parse().expect("RUNS is a number"));
    let text = std::fs::read_to_string(&path).expect("cannot read the file");

    let mut ours = Vec::new();
    let mut serde = Vec::new();
    for _ in 0..runs {
        let start = Instant::now();
        let value = example::document(&mut gulm::Gulm::new(text.as_str())).expect("the example rejected the text");
        ours.push(start.elapsed());
        drop(value);

        let start = Instant::now();
        let value: serde_json::Value = serde_json::from_str(&text).expect("serde_json rejected the text");
        serde.push(start.elapsed());
        drop(value);
    }
    let (ours, serde) = (median(ours), median(serde));
    let mb = text.len() as f64 / 1e6;
    let rate = |d: Duration| mb / d.as_secs_f64();
    println!("input: {mb:.1} MB, {runs} runs each, medians");
    println!("gulm json example  {:>8.3} s  {:>7.1} MB/s", ours.as_secs_f64(), rate(ours));
    println!("serde_json Value   {:>8.3} s  {:>7.1} MB/s", serde.as_secs_f64(), rate(serde));
    println!("ratio              {:>8.2}x serde_json's time", ours.as_secs_f64() / serde.as_secs_f64());
}
