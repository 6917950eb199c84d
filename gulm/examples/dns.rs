//! A DNS message reader: the header with its flags as bit fields, the
//! questions and the three sections of resource records, with names
//! compressed by pointers to earlier names and each record's data read
//! within the length it declares.
//!
//! ```text
//! cargo run -p gulm --example dns                  # a good and a bad sample
//! cargo run -p gulm --example dns -- message.bin   # reads a file holding one message
//! ```
//!
//! It prints the message in the layout of the usual lookup tools; an
//! error goes to stderr as a hex excerpt with a caret under the failing
//! byte and the rules it passed through. Exit status: 0 when every
//! message was read, 1 when one was not, 2 when a file cannot be read.

use std::fmt;
use std::process::ExitCode;

use gulm::bytes::{array, be_u16, be_u32, bits, bounded, length_data, rest, take, u8};
use gulm::input::Rewind;
use gulm::{count, eof, many, parser, Error, Gulm, Options, Position, Result};

/// The fixed part of a message.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Header {
    pub id: u16,
    pub response: bool,
    pub opcode: u8,
    pub authoritative: bool,
    pub truncated: bool,
    pub recursion_desired: bool,
    pub recursion_available: bool,
    pub rcode: u8,
}

/// A question: a name, a type and a class.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Question {
    pub name: String,
    pub kind: u16,
    pub class: u16,
}

/// The data of a resource record, by type.
#[derive(Clone, Debug, PartialEq, Eq)]
pub enum Data<'a> {
    A([u8; 4]),
    Aaaa([u8; 16]),
    /// NS, CNAME and PTR: a name.
    Name(String),
    Mx {
        preference: u16,
        exchange: String,
    },
    Txt(Vec<&'a [u8]>),
    /// Any other type, as it stands.
    Other(&'a [u8]),
}

/// A resource record.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Record<'a> {
    pub name: String,
    pub kind: u16,
    pub class: u16,
    pub ttl: u32,
    pub data: Data<'a>,
}

/// A whole message.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Message<'a> {
    pub header: Header,
    pub questions: Vec<Question>,
    pub answers: Vec<Record<'a>>,
    pub authority: Vec<Record<'a>>,
    pub additional: Vec<Record<'a>>,
}

/// The longest name, in bytes of its wire form.
pub const MAX_NAME: usize = 255;

/// The most pointers one name may follow: one per label of the longest
/// name. A chain of pointers that each point just before the last is
/// otherwise bounded only by the message, and each of its names would
/// walk all of it.
pub const MAX_POINTERS: usize = 127;

/// One message, and nothing after it.
#[parser]
pub fn message<'a>(input: &mut Gulm<&'a [u8]>) -> Result<Message<'a>> {
    let id = be_u16()?;
    let header = bits(|b| {
        let response = b.flag()?;
        let opcode = b.take(4)?;
        let (authoritative, truncated, recursion_desired, recursion_available) =
            (b.flag()?, b.flag()?, b.flag()?, b.flag()?);
        b.skip(3)?;
        let rcode = b.take(4)?;
        Ok(Header { id, response, opcode, authoritative, truncated, recursion_desired, recursion_available, rcode })
    })?;
    let (questions, answers) = (be_u16()?, be_u16()?);
    let (authority, additional) = (be_u16()?, be_u16()?);
    let message = Message {
        header,
        questions: count(usize::from(questions), question)?,
        answers: count(usize::from(answers), record)?,
        authority: count(usize::from(authority), record)?,
        additional: count(usize::from(additional), record)?,
    };
    eof()?;
    Ok(message)
}

/// A question.
#[parser]
fn question(input: &mut Gulm<&[u8]>) -> Result<Question> {
    Ok(Question { name: name()?, kind: be_u16()?, class: be_u16()? })
}

/// A resource record: its data must fill the length it declares.
#[parser]
fn record<'a>(input: &mut Gulm<&'a [u8]>) -> Result<Record<'a>> {
    let name = name()?;
    let (kind, class, ttl) = (be_u16()?, be_u16()?, be_u32()?);
    let length = be_u16()?;
    let data = bounded(usize::from(length), |i| data(i, kind))?;
    Ok(Record { name, kind, class, ttl, data })
}

/// The data of a record of type `kind`.
#[parser]
fn data<'a>(input: &mut Gulm<&'a [u8]>, kind: u16) -> Result<Data<'a>> {
    Ok(match kind {
        1 => Data::A(array()?),
        28 => Data::Aaaa(array()?),
        2 | 5 | 12 => Data::Name(name()?),
        15 => Data::Mx { preference: be_u16()?, exchange: name()? },
        16 => Data::Txt(many(|i| length_data(i, u8))?),
        _ => Data::Other(rest()?),
    })
}

/// A name: labels up to an empty one, or up to a pointer to the rest of
/// the name earlier in the message. Each pointer must point before the
/// labels that led to it, so that following them ends. The input goes
/// back to each target (positions stay those of the message) and ends
/// after the first pointer.
#[parser]
pub fn name(input: &mut Gulm<&[u8]>) -> Result<String> {
    let mut name = String::new();
    let mut wire = 0;
    let start = gulm::parse_position!();
    let mut pointer = labels(&mut name, &mut wire)?;
    let after = gulm::parse_position!();
    let mut before = start.offset;
    let mut followed = 0;
    while let Some((at, target)) = pointer {
        let target = usize::from(target);
        if target >= before {
            gulm::parse_error!(at Position::byte(at), "compression pointer to byte {target} does not point before byte {before}");
        }
        followed += 1;
        if followed > MAX_POINTERS {
            gulm::parse_error!(at Position::byte(at), "more than {MAX_POINTERS} compression pointers in one name");
        }
        // The target lies before the name, within the input.
        Rewind::rewind_to(input, Position::byte(target));
        pointer = labels(&mut name, &mut wire)?;
        before = target;
    }
    Rewind::rewind_to(input, after);
    if name.is_empty() {
        name.push('.');
    }
    Ok(name)
}

/// Labels appended to `name`, up to the empty label (`None`) or a
/// pointer (the byte where it stands, and its target). The first byte tells which
/// comes: a length of 0 to 63, or, with its two high bits set, a pointer
/// whose other 14 bits are the target. `wire` counts the bytes of the
/// name's wire form so far.
#[inline(always)]
fn labels(input: &mut Gulm<&[u8]>, name: &mut String, wire: &mut usize) -> Result<Option<(usize, u16)>> {
    loop {
        let at = input.position();
        match input.peek_byte() {
            Some(0) => {
                input.next_byte();
                return Ok(None);
            }
            Some(len @ 1..=63) => {
                input.next_byte();
                let label = take(input, usize::from(len))?;
                *wire += 1 + label.len();
                if *wire + 1 > MAX_NAME {
                    return Err(input.fail(at, "labels", format!("name longer than {MAX_NAME} bytes")));
                }
                push_label(name, label);
            }
            Some(0xc0..=0xff) => {
                let target = bits(input, |b| {
                    b.skip(2)?;
                    b.take(14)
                })?;
                return Ok(Some((at.offset, target)));
            }
            Some(_) => {
                let kind = bits(input, |b| {
                    let kind: u8 = b.take(2)?;
                    b.skip(6)?;
                    Ok(kind)
                })?;
                return Err(input.fail(at, "labels", format!("label type {kind:#04b} is reserved")));
            }
            None => return Err(u8(input).unwrap_err()),
        }
    }
}

/// Appends a label and its dot, with the dots, backslashes and bytes
/// outside printable ASCII of the label escaped as `\.`, `\\` and `\DDD`.
pub fn push_label(name: &mut String, label: &[u8]) {
    for &b in label {
        match b {
            b'.' | b'\\' => {
                name.push('\\');
                name.push(char::from(b));
            }
            0x21..=0x7e => name.push(char::from(b)),
            _ => name.push_str(&format!("\\{b:03}")),
        }
    }
    name.push('.');
}

/// The name of a record type, or `TYPE` and its number.
fn type_name(kind: u16) -> String {
    match kind {
        1 => "A".into(),
        2 => "NS".into(),
        5 => "CNAME".into(),
        12 => "PTR".into(),
        15 => "MX".into(),
        16 => "TXT".into(),
        28 => "AAAA".into(),
        n => format!("TYPE{n}"),
    }
}

impl fmt::Display for Data<'_> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Data::A(a) => write!(f, "{}", std::net::Ipv4Addr::from(*a)),
            Data::Aaaa(a) => write!(f, "{}", std::net::Ipv6Addr::from(*a)),
            Data::Name(name) => f.write_str(name),
            Data::Mx { preference, exchange } => write!(f, "{preference} {exchange}"),
            Data::Txt(parts) => {
                let shown: Vec<String> = parts.iter().map(|p| format!("{:?}", String::from_utf8_lossy(p))).collect();
                f.write_str(&shown.join(" "))
            }
            Data::Other(bytes) => {
                write!(f, "\\# {} {}", bytes.len(), bytes.iter().map(|b| format!("{b:02x}")).collect::<String>())
            }
        }
    }
}

impl fmt::Display for Message<'_> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let h = &self.header;
        let flags: Vec<&str> = [
            (h.response, "qr"),
            (h.authoritative, "aa"),
            (h.truncated, "tc"),
            (h.recursion_desired, "rd"),
            (h.recursion_available, "ra"),
        ]
        .iter()
        .filter(|(on, _)| *on)
        .map(|(_, name)| *name)
        .collect();
        writeln!(f, ";; id {}, opcode {}, rcode {}, flags: {}", h.id, h.opcode, h.rcode, flags.join(" "))?;
        writeln!(f, ";; QUESTION")?;
        for q in &self.questions {
            writeln!(f, "{}\t{}\t{}", q.name, class_name(q.class), type_name(q.kind))?;
        }
        for (title, records) in
            [("ANSWER", &self.answers), ("AUTHORITY", &self.authority), ("ADDITIONAL", &self.additional)]
        {
            if records.is_empty() {
                continue;
            }
            writeln!(f, ";; {title}")?;
            for r in records.iter() {
                writeln!(f, "{}\t{}\t{}\t{}\t{}", r.name, r.ttl, class_name(r.class), type_name(r.kind), r.data)?;
            }
        }
        Ok(())
    }
}

fn class_name(class: u16) -> String {
    match class {
        1 => "IN".into(),
        n => format!("CLASS{n}"),
    }
}

/// Writes messages for the samples and the benchmark.
pub mod write {
    /// A name in wire form, without compression.
    pub fn name(out: &mut Vec<u8>, name: &str) {
        for label in name.split('.').filter(|l| !l.is_empty()) {
            out.push(label.len() as u8);
            out.extend_from_slice(label.as_bytes());
        }
        out.push(0);
    }

    /// A pointer to the name at byte `to`.
    pub fn pointer(out: &mut Vec<u8>, to: usize) {
        out.extend_from_slice(&(0xc000 | to as u16).to_be_bytes());
    }

    /// The header: id, flags and the four counts.
    pub fn header(out: &mut Vec<u8>, id: u16, flags: u16, counts: [u16; 4]) {
        out.extend_from_slice(&id.to_be_bytes());
        out.extend_from_slice(&flags.to_be_bytes());
        for n in counts {
            out.extend_from_slice(&n.to_be_bytes());
        }
    }

    /// A record's type, class, TTL, and its data with their length; its
    /// name is written before.
    pub fn record_tail(out: &mut Vec<u8>, kind: u16, ttl: u32, data: &[u8]) {
        out.extend_from_slice(&kind.to_be_bytes());
        out.extend_from_slice(&1u16.to_be_bytes());
        out.extend_from_slice(&ttl.to_be_bytes());
        out.extend_from_slice(&(data.len() as u16).to_be_bytes());
        out.extend_from_slice(data);
    }

    /// A response for `host`: the question, a CNAME to `www.` + the
    /// host's domain, `addresses` A records for that name (compressed),
    /// an MX and a TXT record. `id` varies the message.
    pub fn response(id: u16, host: &str, addresses: usize) -> Vec<u8> {
        let mut out = Vec::with_capacity(128);
        header(&mut out, id, 0x8180, [1, 1 + addresses as u16, 0, 2]);
        let question = out.len();
        name(&mut out, host);
        out.extend_from_slice(&[0, 1, 0, 1]);
        // The answer's name points at the question's.
        pointer(&mut out, question);
        let mut target = vec![3, b'w', b'w', b'w'];
        target.extend_from_slice(&[0xc0 | (question >> 8) as u8, question as u8]);
        let cname_data_at = out.len() + 10;
        record_tail(&mut out, 5, 300, &target);
        for k in 0..addresses {
            pointer(&mut out, cname_data_at);
            record_tail(&mut out, 1, 60, &[192, 0, 2, (id as usize + k) as u8]);
        }
        pointer(&mut out, question);
        let mut mx = vec![0, 10, 4, b'm', b'a', b'i', b'l'];
        mx.extend_from_slice(&[0xc0 | (question >> 8) as u8, question as u8]);
        record_tail(&mut out, 15, 3600, &mx);
        pointer(&mut out, question);
        record_tail(&mut out, 16, 3600, b"\x0bv=spf1 -all\x04id=7");
        out
    }
}

/// Reads `bytes`, or reports why it cannot: the error as a hex excerpt.
fn read(bytes: &[u8]) -> std::result::Result<Message<'_>, String> {
    let mut input = Gulm::with_options(bytes, Options { debugger: None, stacked_context: true, ..Options::default() });
    message(&mut input).map_err(|error: Error| error.report_bytes(bytes))
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let files: Vec<(String, Vec<u8>)> = if args.is_empty() {
        let good = write::response(0x1234, "example.org", 2);
        // The same message with the pointer after the CNAME's `www` (at
        // byte 45) aimed at the `www` itself (byte 41).
        let mut looped = good.clone();
        looped[46] = 41;
        vec![("sample".into(), good), ("a pointer loop".into(), looped)]
    } else {
        let mut files = Vec::new();
        for path in args {
            match std::fs::read(&path) {
                Ok(bytes) => files.push((path, bytes)),
                Err(e) => {
                    eprintln!("{path}: {e}");
                    return ExitCode::from(2);
                }
            }
        }
        files
    };
    let mut status = ExitCode::SUCCESS;
    for (name, bytes) in &files {
        match read(bytes) {
            Ok(message) => print!("{name}:\n{message}"),
            Err(report) => {
                eprintln!("{name}:\n{report}");
                status = ExitCode::FAILURE;
            }
        }
    }
    status
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn a_response_with_compressed_names_reads_whole() {
        let bytes = write::response(7, "example.org", 2);
        let message = read(&bytes).unwrap();
        assert_eq!(
            message.to_string(),
            ";; id 7, opcode 0, rcode 0, flags: qr rd ra\n\
             ;; QUESTION\nexample.org.\tIN\tA\n\
             ;; ANSWER\n\
             example.org.\t300\tIN\tCNAME\twww.example.org.\n\
             www.example.org.\t60\tIN\tA\t192.0.2.7\n\
             www.example.org.\t60\tIN\tA\t192.0.2.8\n\
             ;; ADDITIONAL\n\
             example.org.\t3600\tIN\tMX\t10 mail.example.org.\n\
             example.org.\t3600\tIN\tTXT\t\"v=spf1 -all\" \"id=7\"\n"
        );
    }

    #[test]
    fn bad_messages_fail_at_the_byte_that_is_wrong() {
        let good = write::response(7, "example.org", 1);
        let at_end = good.len();
        // (what is wrong, the bytes, the headline of the report)
        let mut cases: Vec<(&str, Vec<u8>, String)> = Vec::new();
        // The CNAME's data, `www` and a pointer, at byte 41, its length
        // at byte 39.
        assert_eq!(&good[39..47], b"\0\x06\x03www\xc0\x0c");
        let with = |at: usize, b: u8| {
            let mut bytes = good.clone();
            bytes[at] = b;
            bytes
        };
        cases.push((
            "a pointer loop",
            with(46, 41),
            "byte 45: name: item 1 of 2: compression pointer to byte 41 does not point before byte 41".into(),
        ));
        cases.push((
            "a pointer forward",
            with(46, 60),
            "byte 45: name: item 1 of 2: compression pointer to byte 60 does not point before byte 41".into(),
        ));
        cases.push((
            "data longer than the name in it",
            with(40, 7),
            "byte 47: record: item 1 of 2: 1 of the 7 bytes left unread".into(),
        ));
        cases.push((
            "data shorter than the name in it",
            with(40, 5),
            "byte 45: name: item 1 of 2: expected 14 bits at bit 2, found only 6 bits before the end".into(),
        ));
        // 200 questions after a first one for `a.`: each one's name is a
        // pointer to the name before it, so the 128th follows 128 pointers.
        let mut chain = vec![0, 7, 0, 0, 0, 201, 0, 0, 0, 0, 0, 0, 1, b'a', 0, 0, 1, 0, 1];
        for k in 0..200usize {
            let to = if k == 0 { 12 } else { 19 + 6 * (k - 1) };
            chain.extend_from_slice(&[0xc0 | (to >> 8) as u8, to as u8, 0, 1, 0, 1]);
        }
        cases.push((
            "a chain of pointers",
            chain,
            "byte 19: name: item 129 of 201: more than 127 compression pointers in one name".into(),
        ));
        cases.push((
            "a reserved label type",
            with(41, 0x43),
            "byte 41: name: item 1 of 2: label type 0b01 is reserved".into(),
        ));
        cases.push((
            "a missing record",
            good[..84].to_vec(),
            "byte 84: name: item 2 of 2: expected u8, found end of input".into(),
        ));
        let mut extra = good.clone();
        extra.push(0);
        cases.push((
            "a byte after the message",
            extra,
            format!("byte {at_end}: message: expected end of input, found 0x00"),
        ));
        for (what, bytes, headline) in cases {
            let report = read(&bytes).unwrap_err();
            assert_eq!(report.lines().next(), Some(headline.as_str()), "{what}: {report}");
        }
    }
}
