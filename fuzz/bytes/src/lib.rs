//! libFuzzer target for the runtime's byte primitives.
//!
//! Input: a head byte (low four bits: the number of steps; bit 4: errors
//! muted as `switch!` mutes them; bit 5: a recording debugger and stacked
//! context), then two bytes per step (which primitive, its argument), then
//! the bytes the steps read. Each step runs one primitive or combinator
//! where the previous one stopped, and its outcome is checked against what
//! the bytes say it must be: the value, what it consumed, where a failure
//! stands, that a failing primitive consumed nothing, that errors have a
//! message when not muted, and that their hex report holds a caret. With the debugger, every entry has its exit. Any mismatch
//! panics, which aborts.

use gulm::bytes::{
    be_i16, be_i32, be_i64, be_u16, be_u32, be_u64, byte, i8, le_i16, le_i32, le_i64, le_u16, le_u32, le_u64,
    length_count, length_data, tag, take, u8,
};
use gulm::{eof, label, many, optional, Error, Expected, Gulm, Options, Position, Result, Trace, TraceEvent};

/// # Safety
///
/// libFuzzer passes `size` readable bytes at `data`.
#[no_mangle]
pub unsafe extern "C" fn LLVMFuzzerTestOneInput(data: *const std::primitive::u8, size: usize) -> i32 {
    let data = if size == 0 { &[][..] } else { std::slice::from_raw_parts(data, size) };
    run(data);
    0
}

type Bytes = [std::primitive::u8];

fn run(data: &Bytes) {
    let (&head, rest) = match data.split_first() {
        Some(split) => split,
        None => return,
    };
    let steps = usize::from(head & 15);
    let (ops, source) = rest.split_at((2 * steps).min(rest.len()));
    let traced = head & 0x20 != 0;
    let options = Options { debugger: if traced { Some(Box::new(Trace::new())) } else { None }, stacked_context: traced, ..Options::default() };
    let mut input = Gulm::with_options(source, options);
    input.emit_error = head & 0x10 == 0;
    for op in ops.chunks(2) {
        step(&mut input, source, op[0], op.get(1).copied().unwrap_or(0));
        assert!(input.position().offset <= source.len() && input.position().is_byte());
        assert!(input.furthest().offset <= source.len());
    }
    if let Some(trace) = input.debugger::<Trace>() {
        let entries = trace.events.iter().filter(|e| matches!(e, TraceEvent::Entry { .. })).count();
        let exits = trace.events.iter().filter(|e| matches!(e, TraceEvent::Exit { .. })).count();
        assert_eq!(entries, exits, "{trace}");
        let _ = trace.to_string();
    }
}

/// What a step must give: its value as bytes and what it consumes, or
/// `Err` with where it leaves the input and where its error stands.
type Outcome = core::result::Result<(Vec<std::primitive::u8>, usize), (usize, usize)>;

fn step(input: &mut Gulm<&Bytes>, source: &Bytes, code: std::primitive::u8, arg: std::primitive::u8) {
    let start = input.position().offset;
    let rest = &source[start..];
    let fits = |n: usize| rest.len() >= n;
    // A primitive that fails stays where it was and reports there.
    let here = Err((start, start));
    let (got, want): (Result<Vec<std::primitive::u8>>, Outcome) = match code % 14 {
        0 => (byte(input, arg).map(|b| vec![b]), if rest.first() == Some(&arg) { Ok((vec![arg], 1)) } else { here }),
        1 => {
            // A prefix of what follows, or one with its last byte changed,
            // or longer than what is left.
            let len = usize::from(arg % 8);
            let mut literal: Vec<std::primitive::u8> = rest.iter().copied().take(len).collect();
            literal.resize(len, 0);
            if arg & 0x80 != 0 {
                if let Some(last) = literal.last_mut() {
                    *last ^= 1;
                }
            }
            let want = if rest.starts_with(&literal) { Ok((literal.clone(), len)) } else { here };
            (tag(input, &literal).map(<[_]>::to_vec), want)
        }
        2 => {
            let n = usize::from(arg % 32);
            let got = take(input, n).map(|slice| {
                // Borrowed from the input, not copied.
                assert!(n == 0 || source.as_ptr_range().contains(&slice.as_ptr()));
                slice.to_vec()
            });
            (got, if fits(n) { Ok((rest[..n].to_vec(), n)) } else { here })
        }
        3 => integer(input, rest, arg, here),
        4 => {
            let want = match rest.split_first() {
                None => here,
                Some((&n, data)) if data.len() >= usize::from(n) => Ok((data[..usize::from(n)].to_vec(), 1 + usize::from(n))),
                Some(_) => Err((start + 1, start + 1)),
            };
            (length_data(input, u8).map(<[_]>::to_vec), want)
        }
        5 => {
            let want = if !fits(2) {
                here
            } else {
                let n = usize::from(std::primitive::u16::from_be_bytes([rest[0], rest[1]]));
                if rest.len() - 2 >= n { Ok((rest[2..2 + n].to_vec(), 2 + n)) } else { Err((start + 2, start + 2)) }
            };
            (length_data(input, be_u16).map(<[_]>::to_vec), want)
        }
        6 => {
            // A negative length is an error at the length, which is read.
            let want = match rest.split_first() {
                None => here,
                Some((&n, _)) if (n as std::primitive::i8) < 0 => Err((start + 1, start)),
                Some((&n, data)) if data.len() >= usize::from(n) => Ok((data[..usize::from(n)].to_vec(), 1 + usize::from(n))),
                Some(_) => Err((start + 1, start + 1)),
            };
            (length_data(input, i8).map(<[_]>::to_vec), want)
        }
        7 => {
            // A count, then that many big-endian u16 values.
            let want = match rest.split_first() {
                None => here,
                Some((&n, data)) => {
                    let whole = usize::from(n).min(data.len() / 2);
                    if whole == usize::from(n) {
                        Ok((data[..2 * whole].to_vec(), 1 + 2 * whole))
                    } else {
                        // The item that does not fit fails where it stands.
                        let at = start + 1 + 2 * whole;
                        Err((at, at))
                    }
                }
            };
            let got = length_count(input, u8, be_u16).map(|v| v.iter().flat_map(|n| n.to_be_bytes()).collect());
            (got, want)
        }
        8 => (eof(input).map(|()| Vec::new()), if rest.is_empty() { Ok((Vec::new(), 0)) } else { here }),
        9 => {
            let run = rest.iter().take_while(|&&b| b == arg).count();
            (many(input, |i| byte(i, arg)).map(|v| v.to_vec()), Ok((vec![arg; run], run)))
        }
        10 => {
            let want = if fits(4) { Ok((rest[..4].to_vec(), 4)) } else { Ok((Vec::new(), 0)) };
            (optional(input, be_u32).map(|n| n.map_or(Vec::new(), |n| n.to_be_bytes().to_vec())), want)
        }
        11 => {
            let want = if rest.starts_with(&[arg, 0]) { Ok((vec![arg, 0], 2)) } else { here };
            let got = label(input, "pair", |i| Ok(vec![byte(i, arg)?, byte(i, 0)?]));
            // The label stands for the pair only when it failed at its start.
            if got.is_err() {
                let named = input.expected().contains(&Expected::Label("pair".into()));
                assert_eq!(rest.first() != Some(&arg), named, "{:?}", input.expected());
            }
            let want = match want {
                Err(_) if rest.first() == Some(&arg) => Err((start + 1, start + 1)),
                other => other,
            };
            (got, want)
        }
        12 => {
            // Two tags of one or two bytes, the second tried only when the
            // first does not match; neither consumes when it fails.
            let first = [arg, arg.wrapping_add(1)];
            let second = [arg ^ 0x80];
            let (first, second): (&Bytes, &Bytes) = (&first[..1 + usize::from(arg & 1)], &second);
            let want = if rest.starts_with(first) {
                Ok((first.to_vec(), first.len()))
            } else if rest.starts_with(second) {
                Ok((second.to_vec(), 1))
            } else {
                here
            };
            let got = gulm::alt(input, (|i: &mut Gulm<&Bytes>| tag(i, first), |i: &mut Gulm<&Bytes>| tag(i, second)));
            (got.map(<[_]>::to_vec), want)
        }
        _ => {
            let error = Error::furthest(input, "expected");
            let _ = (error.to_string(), error.report_bytes(source));
            return;
        }
    };
    match (got, want) {
        (Ok(value), Ok((expected, consumed))) => {
            assert_eq!(value, expected, "op {code} arg {arg} at {start}");
            assert_eq!(input.position(), Position::byte(start + consumed), "op {code} arg {arg}");
        }
        (Err(error), Err((left_at, error_at))) => {
            assert_eq!(input.position(), Position::byte(left_at), "op {code} arg {arg}: {error}");
            assert_eq!(error.position, Position::byte(error_at), "op {code} arg {arg}: {error}");
            // Muted "expected …" errors are placeholders; messages of their
            // own are kept.
            assert!(!input.emit_error || !error.message.is_empty(), "{error}");
            let report = error.report_bytes(source);
            assert!(report.contains("^^") && report.starts_with(&format!("byte {error_at}: ")), "{report}");
        }
        (got, want) => panic!("op {code} arg {arg} at {start}: got {got:?}, want {want:?}"),
    }
}

/// One of the fourteen integer readers, checked against the standard
/// library's conversions of the same bytes.
fn integer(
    input: &mut Gulm<&Bytes>,
    rest: &Bytes,
    arg: std::primitive::u8,
    here: Outcome,
) -> (Result<Vec<std::primitive::u8>>, Outcome) {
    macro_rules! read {
        ($parser:ident, $t:ty, $from:ident) => {{
            const N: usize = std::mem::size_of::<$t>();
            let want = match rest.get(..N) {
                Some(head) => {
                    let value = <$t>::$from(head.try_into().unwrap());
                    Ok((value.to_le_bytes().to_vec(), N))
                }
                None => here,
            };
            ($parser(input).map(|v: $t| v.to_le_bytes().to_vec()), want)
        }};
    }
    match arg % 14 {
        0 => read!(u8, std::primitive::u8, from_be_bytes),
        1 => read!(i8, std::primitive::i8, from_be_bytes),
        2 => read!(be_u16, std::primitive::u16, from_be_bytes),
        3 => read!(be_u32, std::primitive::u32, from_be_bytes),
        4 => read!(be_u64, std::primitive::u64, from_be_bytes),
        5 => read!(be_i16, std::primitive::i16, from_be_bytes),
        6 => read!(be_i32, std::primitive::i32, from_be_bytes),
        7 => read!(be_i64, std::primitive::i64, from_be_bytes),
        8 => read!(le_u16, std::primitive::u16, from_le_bytes),
        9 => read!(le_u32, std::primitive::u32, from_le_bytes),
        10 => read!(le_u64, std::primitive::u64, from_le_bytes),
        11 => read!(le_i16, std::primitive::i16, from_le_bytes),
        12 => read!(le_i32, std::primitive::i32, from_le_bytes),
        _ => read!(le_i64, std::primitive::i64, from_le_bytes),
    }
}
