//! Reads one large generated PNG file with the PNG example's parser
//! (gulm/examples/png.rs) and with hand-written slice code that does the
//! same work: the same checks, the same CRC function, the same chunk list
//! borrowed from the bytes. Several runs each, alternating; medians and
//! fastest runs.
//!
//! Usage:
//!   bytes_bench gen FILE CHUNKS MAX_DATA   write a file of CHUNKS chunks with 0..=MAX_DATA data bytes
//!   bytes_bench time FILE [RUNS]           time both, interleaved
//!   bytes_bench once ours|hand FILE        read once (for instruction counts)
//!   bytes_bench dns-gen FILE MESSAGES      write a file of DNS messages (see src/dns.rs)
//!   bytes_bench dns-time FILE [RUNS]       time the DNS example and its hand-written peer
//!   bytes_bench dns-once ours|hand FILE    read the messages once

use std::time::Instant;

mod dns;
#[path = "../../timing.rs"]
mod timing;

use timing::median;

#[allow(dead_code)]
#[path = "../../../gulm/examples/png.rs"]
mod example;

use example::{crc32, put_chunk, Chunk, Header, Png, SIGNATURE};

/// The PNG example's work, written by hand over the slice: the same
/// checks in the same order, without the parser runtime. Errors are
/// plain strings with an offset (the example gives a report).
fn read_by_hand(bytes: &[u8]) -> Result<Png<'_>, String> {
    fn u32_at(bytes: &[u8], at: usize) -> Result<u32, String> {
        match bytes.get(at..at + 4) {
            Some(b) => Ok(u32::from_be_bytes([b[0], b[1], b[2], b[3]])),
            None => Err(format!("byte {at}: expected big-endian u32")),
        }
    }
    /// A chunk at `at`: (type, data, offset after it).
    fn chunk(bytes: &[u8], at: usize) -> Result<(&[u8], &[u8], usize), String> {
        let length = u32_at(bytes, at)?;
        if length > 0x7fff_ffff {
            return Err(format!("byte {at}: chunk length {length} exceeds 2^31 - 1"));
        }
        let from = at + 4;
        let kind = bytes.get(from..from + 4).ok_or_else(|| format!("byte {from}: expected 4 bytes"))?;
        if !kind.iter().all(u8::is_ascii_alphabetic) {
            return Err(format!("byte {from}: chunk type is not four ASCII letters"));
        }
        let data_at = from + 4;
        let end = data_at + length as usize;
        let data = bytes.get(data_at..end).ok_or_else(|| format!("byte {data_at}: expected {length} bytes"))?;
        let stored = u32_at(bytes, end)?;
        let computed = crc32(&bytes[from..end]);
        if stored != computed {
            return Err(format!("byte {end}: CRC {stored:#010x} does not match {computed:#010x}"));
        }
        Ok((kind, data, end + 4))
    }

    if !bytes.starts_with(SIGNATURE) {
        return Err("byte 0: expected PNG signature".into());
    }
    let (kind, data, mut at) = chunk(bytes, 8)?;
    if kind != b"IHDR" {
        return Err("byte 12: expected IHDR chunk".into());
    }
    if data.len() != 13 {
        return Err(format!("byte 8: IHDR holds 13 bytes, not {}", data.len()));
    }
    let width = u32::from_be_bytes([data[0], data[1], data[2], data[3]]);
    let height = u32::from_be_bytes([data[4], data[5], data[6], data[7]]);
    for (n, offset) in [(width, 16), (height, 20)] {
        if n == 0 || n > 0x7fff_ffff {
            return Err(format!("byte {offset}: image dimension {n} is outside 1 to 2^31 - 1"));
        }
    }
    let (bit_depth, color_type) = (data[8], data[9]);
    let depths: &[u8] = match color_type {
        0 => &[1, 2, 4, 8, 16],
        3 => &[1, 2, 4, 8],
        2 | 4 | 6 => &[8, 16],
        _ => return Err(format!("byte 25: unknown color type {color_type}")),
    };
    if !depths.contains(&bit_depth) {
        return Err(format!("byte 24: bit depth {bit_depth} is not allowed with color type {color_type}"));
    }
    if (data[10], data[11]) != (0, 0) {
        return Err("byte 26: unknown compression or filter method".into());
    }
    let interlaced = match data[12] {
        0 => false,
        1 => true,
        n => return Err(format!("byte 28: unknown interlace method {n}")),
    };
    let header = Header { width, height, bit_depth, color_type, interlaced };

    let mut chunks: Vec<Chunk<'_>> = Vec::new();
    let mut image_data_ended = false;
    loop {
        let offset = at;
        let (kind, data, next) = chunk(bytes, at)?;
        at = next;
        match kind {
            b"IEND" if !data.is_empty() => return Err(format!("byte {}: IEND must be empty", offset + 4)),
            b"IEND" => break,
            b"IHDR" => return Err(format!("byte {}: a second IHDR chunk", offset + 4)),
            b"IDAT" if image_data_ended => return Err(format!("byte {}: IDAT chunks must follow each other", offset + 4)),
            b"PLTE" if chunks.iter().any(|c| c.kind == b"IDAT") => return Err(format!("byte {}: PLTE after the image data", offset + 4)),
            _ => {}
        }
        let previous_was_data = chunks.last().map_or(false, |c| c.kind == b"IDAT");
        image_data_ended |= previous_was_data && kind != b"IDAT";
        chunks.push(Chunk { kind, data, offset });
    }
    if !chunks.iter().any(|c| c.kind == b"IDAT") {
        return Err(format!("byte {at}: no IDAT chunk before IEND"));
    }
    if at != bytes.len() {
        return Err(format!("byte {at}: expected end of input"));
    }
    Ok(Png { header, chunks })
}

fn ours(bytes: &[u8]) -> Png<'_> {
    example::png(&mut gulm::Gulm::new(bytes)).expect("the example rejected the file")
}

fn hand(bytes: &[u8]) -> Png<'_> {
    read_by_hand(bytes).expect("the hand-written reader rejected the file")
}

/// A file of `chunks` chunks: the IHDR, half of them `tEXt`, then half
/// `IDAT`, then IEND; data lengths from 0 to `max_data`, pseudo-random.
fn generate(chunks: usize, max_data: usize) -> Vec<u8> {
    let mut out = SIGNATURE.to_vec();
    put_chunk(&mut out, b"IHDR", &[0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0]);
    let mut seed = 0x2545_f491_4f6c_dd1du64;
    let mut data = Vec::new();
    for i in 0..chunks {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        let len = (seed % (max_data as u64 + 1)) as usize;
        data.clear();
        data.extend((0..len).map(|k| (seed >> (k % 56)) as u8));
        put_chunk(&mut out, if i < chunks / 2 { b"tEXt" } else { b"IDAT" }, &data);
    }
    put_chunk(&mut out, b"IEND", b"");
    out
}

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    match args.iter().map(String::as_str).collect::<Vec<_>>()[..] {
        ["gen", path, chunks, max_data] => {
            let bytes = generate(chunks.parse().expect("CHUNKS is a number"), max_data.parse().expect("MAX_DATA is a number"));
            std::fs::write(path, bytes).expect("cannot write the file");
        }
        ["once", which, path] => {
            let bytes = std::fs::read(path).expect("cannot read the file");
            let png = if which == "ours" { ours(&bytes) } else { hand(&bytes) };
            println!("{} chunks", png.chunks.len());
        }
        ["dns-gen", path, messages] => {
            std::fs::write(path, dns::generate(messages.parse().expect("MESSAGES is a number"))).expect("cannot write the file");
        }
        ["dns-once", which, path] => {
            let bytes = std::fs::read(path).expect("cannot read the file");
            let records = if which == "ours" { dns::ours(&bytes) } else { dns::hand(&bytes) };
            println!("{records} records");
        }
        ["dns-time", path, ref rest @ ..] => {
            let runs: usize = rest.first().map_or(7, |r| r.parse().expect("RUNS is a number"));
            dns::time(&std::fs::read(path).expect("cannot read the file"), runs);
        }
        ["time", path, ref rest @ ..] => {
            let runs: usize = rest.first().map_or(7, |r| r.parse().expect("RUNS is a number"));
            let bytes = std::fs::read(path).expect("cannot read the file");
            // Both read the file alike before any run is timed.
            assert_eq!(ours(&bytes), hand(&bytes));
            let (mut a, mut b) = (Vec::new(), Vec::new());
            for _ in 0..runs {
                let start = Instant::now();
                let png = ours(&bytes);
                a.push(start.elapsed());
                drop(png);
                let start = Instant::now();
                let png = hand(&bytes);
                b.push(start.elapsed());
                drop(png);
            }
            // The fastest run is the one that others' work on the machine
            // disturbed least; the median is given beside it.
            let (a_min, b_min) = (*a.iter().min().unwrap(), *b.iter().min().unwrap());
            let (a, b) = (median(a), median(b));
            let mb = bytes.len() as f64 / 1e6;
            println!("input: {mb:.1} MB, {} chunks, {runs} runs each, interleaved; medians, fastest runs", ours(&bytes).chunks.len());
            println!("gulm png example   {:>8.3} s  {:>7.1} MB/s   fastest {:.3} s", a.as_secs_f64(), mb / a.as_secs_f64(), a_min.as_secs_f64());
            println!("hand-written       {:>8.3} s  {:>7.1} MB/s   fastest {:.3} s", b.as_secs_f64(), mb / b.as_secs_f64(), b_min.as_secs_f64());
            println!("ratio              {:>8.2}x the hand-written time (fastest runs: {:.2}x)", a.as_secs_f64() / b.as_secs_f64(), a_min.as_secs_f64() / b_min.as_secs_f64());
        }
        _ => {
            eprintln!("usage: bytes_bench gen FILE CHUNKS MAX_DATA | time FILE [RUNS] | once ours|hand FILE");
            std::process::exit(2);
        }
    }
}
