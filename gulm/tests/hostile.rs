//! Hostile inputs, each parsed in a process of its own with its address
//! space limited to 1 GiB: every one ends in the error (or the value) given
//! here, not in an abort, a crash or a hang. The README's table of hostile
//! inputs is this one.

use std::io::Read;
use std::process::{Command, Stdio};
use std::time::{Duration, Instant};

use gulm::bytes::{be_u64, length_count, take};
use gulm::{char_, digit, integer, optional, parser, repeat, sep_by, switch, take_while, ws, Gulm, Result};

/// The `expr` example, whose deep nesting is one of the cases (its own tests
/// run here too).
#[path = "../examples/expr.rs"]
#[allow(dead_code)]
mod expr;

/// The address space of each child, in KiB.
const MEMORY_KIB: u64 = 1 << 20;

/// How long a child may take before it counts as hung.
const PATIENCE: Duration = Duration::from_secs(60);

/// `(` … `)` around a digit, as deep as the text goes.
#[parser]
fn nest(input: &mut Gulm<&str>) -> Result<usize> {
    switch! {
        char_('(') => {
            let depth = nest()?;
            char_(')')?;
            Ok(depth + 1)
        },
        digit() => Ok(0),
        _ => gulm::parse_expected!(),
    }
}

/// 8 bytes of count, all ones, then `len` bytes.
fn counted(len: usize) -> Vec<u8> {
    let mut data = vec![0xff; 8];
    data.resize(8 + len, 0);
    data
}

fn shown<T: std::fmt::Debug>(result: Result<T>) -> String {
    match result {
        Ok(value) => format!("Ok({value:?})"),
        Err(error) => error.to_string(),
    }
}

/// What a case is, how it runs, and what it must end in: `*` stands for
/// any text.
type Case = (&'static str, fn() -> String, &'static str);

// The reversed range is one of the hostile inputs.
#[allow(clippy::reversed_empty_ranges)]
const CASES: &[Case] = &[
    (
        "sep_by over an item and a separator that both match nothing",
        || shown(sep_by(&mut Gulm::new("a b !"), |i| take_while(i, char::is_alphanumeric), ws)),
        r#"Ok(["a", "b", ""])"#,
    ),
    (
        "length_count of 2^64-1 items of 512 bytes on 64 MiB",
        || {
            let data = counted(64 << 20);
            let block = |i: &mut Gulm<&[u8]>| take(i, 512).map(|b| <[u8; 512]>::try_from(b).expect("512 bytes"));
            shown(length_count(&mut Gulm::new(&data[..]), be_u64, block).map(|v| v.len()))
        },
        "byte 67108872: take: expected 512 bytes, found end of input",
    ),
    (
        "length_count of 2^64-1 items that consume nothing",
        || {
            let data = counted(64 << 20);
            shown(length_count(&mut Gulm::new(&data[..]), be_u64, |i| take(i, 0)).map(|v| v.len()))
        },
        "byte 8: length_count: the item matched nothing, and 18446744073709551614 more are required: it would match nothing again",
    ),
    (
        "repeat(usize::MAX.., p) over a p that matches nothing",
        || shown(repeat(&mut Gulm::new("x"), usize::MAX.., |i| optional(i, digit))),
        "1:1: repeat: the item matched nothing, and 18446744073709551614 more are required: it would match nothing again",
    ),
    (
        "repeat(5..=3, digit) on `123456`",
        || shown(repeat(&mut Gulm::new("123456"), 5..=3, digit)),
        "1:1: repeat: empty range of counts: at least 5 and at most 3",
    ),
    (
        "a recursive switch! grammar, 1,000,000 levels",
        || {
            let text = format!("{}1{}", "(".repeat(1_000_000), ")".repeat(1_000_000));
            shown(nest(&mut Gulm::new(text.as_str())))
        },
        "1:*: nest: nesting too deep",
    ),
    (
        "the expr example, 1,000,000 nested parentheses",
        || {
            let text = format!("{}1{}", "(".repeat(1_000_000), ")".repeat(1_000_000));
            let report = expr::evaluate(&text).unwrap_err();
            let lines = report.lines().count();
            format!("{} (a report of {lines} lines)", report.lines().next().unwrap_or(""))
        },
        "1:*: atom: nesting too deep (a report of * lines)",
    ),
    (
        "an error at the end of a line of 10,000,000 characters",
        || {
            let text = "a".repeat(10_000_000);
            let mut input = Gulm::new(text.as_str());
            let error = take_while(&mut input, |c| c == 'a').and_then(|_| char_(&mut input, ';')).unwrap_err();
            let report = error.report(&text);
            format!("{} bytes: {report}", report.len())
        },
        "232 bytes: 1:10000001: char_: expected `;`, found end of input\n  |\n1 | ...*\n  |    *^",
    ),
    (
        "an integer of 10,000,000 digits",
        || {
            let text = "7".repeat(10_000_000);
            shown(integer::<_, u64>(&mut Gulm::new(text.as_str())))
        },
        "1:1: integer: integer `77777777777777777777777777777777...` does not fit in u64",
    ),
];

/// Whether `text` is `pattern`, where each `*` of it stands for any text.
fn matches(pattern: &str, text: &str) -> bool {
    let parts: Vec<&str> = pattern.split('*').collect();
    let (first, last) = (parts[0], parts[parts.len() - 1]);
    if parts.len() == 1 {
        return text == pattern;
    }
    if !text.starts_with(first) || !text[first.len()..].ends_with(last) {
        return false;
    }
    let mut rest = &text[first.len()..text.len() - last.len()];
    for part in &parts[1..parts.len() - 1] {
        match rest.find(part) {
            Some(at) => rest = &rest[at + part.len()..],
            None => return false,
        }
    }
    true
}

#[test]
fn hostile_inputs_end_in_a_reported_error_in_a_process_of_their_own() {
    if let Ok(case) = std::env::var("GULM_HOSTILE_CASE") {
        let (_, run, _) = CASES[case.parse::<usize>().expect("a case number")];
        println!("outcome: {:?}", run());
        return;
    }
    let exe = std::env::current_exe().expect("the test binary");
    for (number, &(name, _, expected)) in CASES.iter().enumerate() {
        let mut child = Command::new("sh")
            .arg("-c")
            .arg(format!("ulimit -v {MEMORY_KIB} && exec \"$0\" \"$@\""))
            .arg(&exe)
            .args(["--exact", "hostile_inputs_end_in_a_reported_error_in_a_process_of_their_own", "--nocapture"])
            .env("GULM_HOSTILE_CASE", number.to_string())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .expect("a shell");
        // Read while it runs, so that a child with much to say does not
        // wait on a full pipe.
        let drain = |pipe: Option<Box<dyn Read + Send>>| {
            std::thread::spawn(move || {
                let mut text = Vec::new();
                if let Some(mut pipe) = pipe {
                    let _ = pipe.read_to_end(&mut text);
                }
                String::from_utf8_lossy(&text).into_owned()
            })
        };
        let stdout = drain(child.stdout.take().map(|p| Box::new(p) as Box<dyn Read + Send>));
        let stderr = drain(child.stderr.take().map(|p| Box::new(p) as Box<dyn Read + Send>));
        let started = Instant::now();
        let status = loop {
            if let Some(status) = child.try_wait().expect("the child's status") {
                break status;
            }
            if started.elapsed() > PATIENCE {
                let _ = child.kill();
                panic!("{name}: still running after {PATIENCE:?}");
            }
            std::thread::sleep(Duration::from_millis(20));
        };
        let (stdout, stderr) = (stdout.join().expect("stdout"), stderr.join().expect("stderr"));
        let outcome = stdout.lines().find_map(|line| line.strip_prefix("outcome: "));
        let outcome: Option<String> =
            outcome.map(|quoted| quoted.trim_matches('"').replace("\\n", "\n").replace("\\\"", "\""));
        assert!(status.success() && outcome.is_some(), "{name}: {status}\n{stdout}{stderr}");
        let outcome = outcome.unwrap();
        assert!(matches(expected, &outcome), "{name}:\n{outcome}\nis not\n{expected}");
        println!("{name} ({:.2} s): {outcome}", started.elapsed().as_secs_f64());
    }
}
