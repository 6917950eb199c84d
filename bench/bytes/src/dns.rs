//! The DNS example's reader (gulm/examples/dns.rs) against the same
//! checks written by hand on slices, over a file of many small messages,
//! each read on its own (and its names and lists allocated) by both.

use std::time::Instant;

use crate::timing::median;

#[allow(dead_code)]
#[path = "../../../gulm/examples/dns.rs"]
mod example;

use example::{push_label, Data, Header, Message, Question, Record, MAX_NAME, MAX_POINTERS};

/// The example's work written by hand over the slice: the same checks
/// in the same order. Errors are plain strings with an offset.
pub fn read_by_hand(bytes: &[u8]) -> Result<Message<'_>, String> {
    let mut r = Reader { bytes, at: 0, end: bytes.len() };
    let id = r.u16()?;
    let flags = r.u16()?;
    let header = Header {
        id,
        response: flags & 0x8000 != 0,
        opcode: ((flags >> 11) & 0xf) as u8,
        authoritative: flags & 0x0400 != 0,
        truncated: flags & 0x0200 != 0,
        recursion_desired: flags & 0x0100 != 0,
        recursion_available: flags & 0x0080 != 0,
        rcode: (flags & 0xf) as u8,
    };
    let counts = [r.u16()?, r.u16()?, r.u16()?, r.u16()?];
    let mut questions = Vec::with_capacity(usize::from(counts[0]).min(bytes.len()));
    for _ in 0..counts[0] {
        questions.push(Question { name: r.name()?, kind: r.u16()?, class: r.u16()? });
    }
    let mut sections = [Vec::new(), Vec::new(), Vec::new()];
    for (section, &n) in sections.iter_mut().zip(&counts[1..]) {
        section.reserve(usize::from(n).min(bytes.len() - r.at));
        for _ in 0..n {
            section.push(r.record()?);
        }
    }
    if r.at != bytes.len() {
        return Err(format!("byte {}: expected end of input", r.at));
    }
    let [answers, authority, additional] = sections;
    Ok(Message { header, questions, answers, authority, additional })
}

struct Reader<'a> {
    bytes: &'a [u8],
    at: usize,
    /// Where the record being read ends.
    end: usize,
}

impl<'a> Reader<'a> {
    fn take(&mut self, n: usize) -> Result<&'a [u8], String> {
        if self.end - self.at < n {
            return Err(format!("byte {}: expected {n} bytes", self.at));
        }
        let taken = &self.bytes[self.at..self.at + n];
        self.at += n;
        Ok(taken)
    }

    fn u8(&mut self) -> Result<u8, String> {
        Ok(self.take(1)?[0])
    }

    fn u16(&mut self) -> Result<u16, String> {
        let b = self.take(2)?;
        Ok(u16::from_be_bytes([b[0], b[1]]))
    }

    fn u32(&mut self) -> Result<u32, String> {
        let b = self.take(4)?;
        Ok(u32::from_be_bytes([b[0], b[1], b[2], b[3]]))
    }

    fn record(&mut self) -> Result<Record<'a>, String> {
        let name = self.name()?;
        let (kind, class, ttl) = (self.u16()?, self.u16()?, self.u32()?);
        let length = usize::from(self.u16()?);
        if self.end - self.at < length {
            return Err(format!("byte {}: expected {length} bytes", self.at));
        }
        let outer = std::mem::replace(&mut self.end, self.at + length);
        let data = match kind {
            1 => {
                let b = self.take(4)?;
                Data::A([b[0], b[1], b[2], b[3]])
            }
            28 => {
                let mut a = [0; 16];
                a.copy_from_slice(self.take(16)?);
                Data::Aaaa(a)
            }
            2 | 5 | 12 => Data::Name(self.name()?),
            15 => Data::Mx { preference: self.u16()?, exchange: self.name()? },
            16 => {
                let mut parts = Vec::new();
                while self.at < self.end {
                    let n = usize::from(self.u8()?);
                    parts.push(self.take(n)?);
                }
                Data::Txt(parts)
            }
            _ => Data::Other(self.take(self.end - self.at)?),
        };
        if self.at != self.end {
            return Err(format!("byte {}: {} of the {length} bytes left unread", self.at, self.end - self.at));
        }
        self.end = outer;
        Ok(Record { name, kind, class, ttl, data })
    }

    fn name(&mut self) -> Result<String, String> {
        let mut name = String::new();
        let mut wire = 0;
        let mut before = self.at;
        let mut followed = 0;
        let mut pointer = labels(self.bytes, &mut self.at, self.end, &mut name, &mut wire)?;
        while let Some((at, target)) = pointer {
            let mut there = usize::from(target);
            if there >= before {
                return Err(format!("byte {at}: compression pointer to byte {there} does not point before byte {before}"));
            }
            followed += 1;
            if followed > MAX_POINTERS {
                return Err(format!("byte {at}: more than {MAX_POINTERS} compression pointers in one name"));
            }
            before = there;
            pointer = labels(self.bytes, &mut there, self.end, &mut name, &mut wire)?;
        }
        if name.is_empty() {
            name.push('.');
        }
        Ok(name)
    }
}

/// Labels from `*at` up to the empty label or a pointer.
fn labels(bytes: &[u8], at: &mut usize, end: usize, name: &mut String, wire: &mut usize) -> Result<Option<(usize, u16)>, String> {
    loop {
        let start = *at;
        let head = *bytes.get(start).filter(|_| start < end).ok_or_else(|| format!("byte {start}: expected u8"))?;
        *at += 1;
        let (kind, high) = (head >> 6, head & 0x3f);
        match kind {
            0 if high == 0 => return Ok(None),
            0 => {
                let n = usize::from(high);
                if end - *at < n {
                    return Err(format!("byte {}: expected {n} bytes", *at));
                }
                let label = &bytes[*at..*at + n];
                *at += n;
                *wire += 1 + n;
                if *wire + 1 > MAX_NAME {
                    return Err(format!("byte {start}: name longer than {MAX_NAME} bytes"));
                }
                push_label(name, label);
            }
            3 => {
                if *at >= end {
                    return Err(format!("byte {start}: expected 14 bits"));
                }
                let low = bytes[*at];
                *at += 1;
                return Ok(Some((start, u16::from(high) << 8 | u16::from(low))));
            }
            _ => return Err(format!("byte {start}: label type {kind:#04b} is reserved")),
        }
    }
}

/// `n` messages, each with a two-byte big-endian length before it.
pub fn generate(n: usize) -> Vec<u8> {
    const HOSTS: [&str; 4] = ["example.org", "mail.example.com", "a.b.c.example.net", "host.test"];
    let mut out = Vec::new();
    for i in 0..n {
        let message = example::write::response(i as u16, HOSTS[i % HOSTS.len()], 1 + i % 4);
        out.extend_from_slice(&(message.len() as u16).to_be_bytes());
        out.extend_from_slice(&message);
    }
    out
}

/// The messages of a generated file.
fn messages(file: &[u8]) -> Vec<&[u8]> {
    let mut out = Vec::new();
    let mut at = 0;
    while at + 2 <= file.len() {
        let n = usize::from(u16::from_be_bytes([file[at], file[at + 1]]));
        out.push(&file[at + 2..at + 2 + n]);
        at += 2 + n;
    }
    out
}

/// Reads every message with the example's reader; the number of records.
pub fn ours(file: &[u8]) -> usize {
    messages(file)
        .into_iter()
        .map(|m| {
            let message = example::message(&mut gulm::Gulm::new(m)).expect("the example rejected a message");
            message.answers.len() + message.additional.len()
        })
        .sum()
}

/// Reads every message by hand; the number of records.
pub fn hand(file: &[u8]) -> usize {
    messages(file)
        .into_iter()
        .map(|m| {
            let message = read_by_hand(m).expect("the hand-written reader rejected a message");
            message.answers.len() + message.additional.len()
        })
        .sum()
}

/// Checks that both read every message alike, then times them.
pub fn time(file: &[u8], runs: usize) {
    for m in messages(file) {
        let a = example::message(&mut gulm::Gulm::new(m));
        assert_eq!(a.ok(), read_by_hand(m).ok());
    }
    let (mut a, mut b) = (Vec::new(), Vec::new());
    for _ in 0..runs {
        let start = Instant::now();
        std::hint::black_box(ours(file));
        a.push(start.elapsed());
        let start = Instant::now();
        std::hint::black_box(hand(file));
        b.push(start.elapsed());
    }
    let (a, b) = (median(a), median(b));
    println!("input: {} messages, {runs} runs each, interleaved; medians", messages(file).len());
    println!("gulm dns example   {:>8.3} s", a.as_secs_f64());
    println!("hand-written       {:>8.3} s", b.as_secs_f64());
    println!("ratio              {:>8.2}x the hand-written time", a.as_secs_f64() / b.as_secs_f64());
}

/// The hand-written reader fails where the example does, on the broken
/// messages the example's tests use.
#[test]
fn both_readers_refuse_the_same_messages_at_the_same_byte() {
    let good = example::write::response(7, "example.org", 1);
    let with = |at: usize, b: u8| {
        let mut bytes = good.clone();
        bytes[at] = b;
        bytes
    };
    for bytes in [with(46, 41), with(46, 60), with(40, 7), with(40, 5), with(41, 0x43), good[..84].to_vec(), good.clone()] {
        let ours = example::message(&mut gulm::Gulm::new(&bytes[..]));
        let hand = read_by_hand(&bytes);
        match (&ours, &hand) {
            (Ok(a), Ok(b)) => assert_eq!(a, b),
            (Err(a), Err(b)) => assert_eq!(b.split(':').next(), Some(format!("{}", a.position).as_str()), "{a} / {b}"),
            _ => panic!("{ours:?} / {hand:?}"),
        }
    }
}
