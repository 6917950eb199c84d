//! A PNG chunk reader: the signature, the `IHDR` header with its fields
//! checked, then every chunk up to `IEND`, each with its CRC checked, and
//! nothing after it. Chunk data is borrowed from the bytes; image data is
//! not decompressed.
//!
//! ```text
//! cargo run -p gulm --example png                  # a good and a bad sample
//! cargo run -p gulm --example png -- image.png     # reads a file
//! ```
//!
//! It prints the header and one line per chunk; an error goes to stderr
//! as a hex excerpt with a caret under the failing byte and the rule it
//! happened in. Exit status: 0 when every file was read, 1 when one was
//! not, 2 when a file cannot be read.

use std::process::ExitCode;

use gulm::bytes::{be_u32, tag, take, u8};
use gulm::{eof, label, parse_error, parse_position, parser, Gulm, Options, Position, Result};

/// The eight bytes every PNG file starts with.
pub const SIGNATURE: &[u8] = b"\x89PNG\r\n\x1a\n";

/// The fields of the `IHDR` chunk.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Header {
    pub width: u32,
    pub height: u32,
    pub bit_depth: u8,
    pub color_type: u8,
    pub interlaced: bool,
}

/// A chunk after the header: its type, its data and the offset of its
/// length field.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Chunk<'a> {
    pub kind: &'a [u8],
    pub data: &'a [u8],
    pub offset: usize,
}

/// A whole file: the header, then the chunks up to `IEND` (left out).
#[derive(Debug, PartialEq, Eq)]
pub struct Png<'a> {
    pub header: Header,
    pub chunks: Vec<Chunk<'a>>,
}

/// The CRC-32 of PNG (and zlib, gzip): reflected, polynomial 0xedb88320.
pub fn crc32(bytes: &[u8]) -> u32 {
    const TABLE: [u32; 256] = {
        let mut table = [0u32; 256];
        let mut n = 0;
        while n < 256 {
            let mut c = n as u32;
            let mut k = 0;
            while k < 8 {
                c = if c & 1 == 1 { 0xedb8_8320 ^ (c >> 1) } else { c >> 1 };
                k += 1;
            }
            table[n] = c;
            n += 1;
        }
        table
    };
    !bytes.iter().fold(!0u32, |c, &b| TABLE[usize::from((c as u8) ^ b)] ^ (c >> 8))
}

/// The whole file.
#[parser]
pub fn png<'a>(input: &mut Gulm<&'a [u8]>) -> Result<Png<'a>> {
    label("PNG signature", |i| tag(i, SIGNATURE))?;
    let header = header()?;
    let mut chunks: Vec<Chunk<'a>> = Vec::new();
    let mut image_data_ended = false;
    loop {
        let chunk = chunk()?;
        let at = Position::byte(chunk.offset + 4);
        match chunk.kind {
            b"IEND" if !chunk.data.is_empty() => {
                parse_error!(at at, "IEND must be empty, it holds {} bytes", chunk.data.len())
            }
            b"IEND" => break,
            b"IHDR" => parse_error!(at at, "a second IHDR chunk"),
            b"IDAT" if image_data_ended => parse_error!(at at, "IDAT chunks must follow each other"),
            b"PLTE" if chunks.iter().any(|c| c.kind == b"IDAT") => parse_error!(at at, "PLTE after the image data"),
            _ => {}
        }
        let previous_was_data = chunks.last().map_or(false, |c| c.kind == b"IDAT");
        image_data_ended |= previous_was_data && chunk.kind != b"IDAT";
        chunks.push(chunk);
    }
    if !chunks.iter().any(|c| c.kind == b"IDAT") {
        parse_error!("no IDAT chunk before IEND");
    }
    eof()?;
    Ok(Png { header, chunks })
}

/// The `IHDR` chunk, which must come first, with its fields checked.
#[parser]
fn header(input: &mut Gulm<&[u8]>) -> Result<Header> {
    let start = parse_position!();
    let length = be_u32()?;
    let from = parse_position!();
    label("IHDR chunk", |i| tag(i, b"IHDR"))?;
    if length != 13 {
        parse_error!(at start, "IHDR holds 13 bytes, not {length}");
    }
    let width = dimension()?;
    let height = dimension()?;
    let depth_at = parse_position!();
    let bit_depth = u8()?;
    let color_type = u8()?;
    let depths: &[u8] = match color_type {
        0 => &[1, 2, 4, 8, 16],
        3 => &[1, 2, 4, 8],
        2 | 4 | 6 => &[8, 16],
        _ => parse_error!(at Position::byte(depth_at.offset + 1), "unknown color type {color_type}"),
    };
    if !depths.contains(&bit_depth) {
        parse_error!(at depth_at, "bit depth {bit_depth} is not allowed with color type {color_type}");
    }
    let methods_at = parse_position!();
    if (u8()?, u8()?) != (0, 0) {
        parse_error!(at methods_at, "unknown compression or filter method");
    }
    let interlace_at = parse_position!();
    let interlaced = match u8()? {
        0 => false,
        1 => true,
        n => parse_error!(at interlace_at, "unknown interlace method {n}"),
    };
    crc(from)?;
    Ok(Header { width, height, bit_depth, color_type, interlaced })
}

/// A width or height: from 1 to 2^31 - 1.
#[parser]
fn dimension(input: &mut Gulm<&[u8]>) -> Result<u32> {
    let at = parse_position!();
    let n = be_u32()?;
    if n == 0 || n > 0x7fff_ffff {
        parse_error!(at at, "image dimension {n} is outside 1 to 2^31 - 1");
    }
    Ok(n)
}

/// One chunk: length, type, data and CRC.
#[parser]
fn chunk<'a>(input: &mut Gulm<&'a [u8]>) -> Result<Chunk<'a>> {
    let start = parse_position!();
    let length = be_u32()?;
    if length > 0x7fff_ffff {
        parse_error!(at start, "chunk length {length} exceeds 2^31 - 1");
    }
    let from = parse_position!();
    let kind = take(4)?;
    if !kind.iter().all(u8::is_ascii_alphabetic) {
        parse_error!(at from, "chunk type b\"{}\" is not four ASCII letters", kind.escape_ascii());
    }
    let data = take(length as usize)?;
    crc(from)?;
    Ok(Chunk { kind, data, offset: start.offset })
}

/// The CRC after a chunk's data, which covers the chunk's type and data:
/// everything from `from` on.
#[parser]
fn crc(input: &mut Gulm<&[u8]>, from: Position) -> Result<u32> {
    let at = parse_position!();
    let stored = be_u32()?;
    let computed = crc32(&input.source_bytes()[from.offset..at.offset]);
    if stored != computed {
        parse_error!(at at, "CRC {stored:#010x} does not match the chunk's type and data, which give {computed:#010x}");
    }
    Ok(stored)
}

/// Reads a file; the error as a report on its bytes.
pub fn read(bytes: &[u8]) -> std::result::Result<Png<'_>, String> {
    let options = Options { debugger: None, stacked_context: true, ..Options::default() };
    png(&mut Gulm::with_options(bytes, options)).map_err(|e| e.report_bytes(bytes))
}

/// One chunk of a file being written: length, type, data, CRC.
pub fn put_chunk(out: &mut Vec<u8>, kind: &[u8; 4], data: &[u8]) {
    out.extend_from_slice(&(data.len() as u32).to_be_bytes());
    let from = out.len();
    out.extend_from_slice(kind);
    out.extend_from_slice(data);
    let crc = crc32(&out[from..]);
    out.extend_from_slice(&crc.to_be_bytes());
}

/// A real PNG: a `width` × `height` RGB image with 8 bits per sample, its
/// scanlines in one uncompressed (stored) deflate block of a zlib stream,
/// with a `tEXt` chunk before the image data.
pub fn sample(width: u32, height: u32) -> Vec<u8> {
    let mut raw = Vec::new();
    for y in 0..height {
        raw.push(0); // no filter
        for x in 0..width {
            raw.extend_from_slice(&[(x * 40) as u8, (y * 40) as u8, 0x80]);
        }
    }
    let mut zlib = vec![0x78, 0x01, 0x01]; // deflate, no dictionary; a final stored block
    zlib.extend_from_slice(&(raw.len() as u16).to_le_bytes());
    zlib.extend_from_slice(&(!(raw.len() as u16)).to_le_bytes());
    zlib.extend_from_slice(&raw);
    let (a, b) =
        raw.iter().fold((1u32, 0u32), |(a, b), &x| ((a + u32::from(x)) % 65521, (b + a + u32::from(x)) % 65521));
    zlib.extend_from_slice(&((b << 16) | a).to_be_bytes());

    let mut ihdr = Vec::new();
    ihdr.extend_from_slice(&width.to_be_bytes());
    ihdr.extend_from_slice(&height.to_be_bytes());
    ihdr.extend_from_slice(&[8, 2, 0, 0, 0]);
    let mut out = SIGNATURE.to_vec();
    put_chunk(&mut out, b"IHDR", &ihdr);
    put_chunk(&mut out, b"tEXt", b"Comment\0made by a test");
    put_chunk(&mut out, b"IDAT", &zlib);
    put_chunk(&mut out, b"IEND", b"");
    out
}

fn main() -> ExitCode {
    let files: Vec<(String, Vec<u8>)> = match std::env::args().nth(1) {
        None => {
            let good = sample(3, 2);
            let mut bad = good.clone();
            let last = bad.len() - 20; // a byte of the image data
            bad[last] ^= 0x40;
            vec![("<good sample>".into(), good), ("<bad sample>".into(), bad)]
        }
        Some(path) => match std::fs::read(&path) {
            Ok(bytes) => vec![(path, bytes)],
            Err(error) => {
                eprintln!("png: cannot read {path}: {error}");
                return ExitCode::from(2);
            }
        },
    };
    let mut status = ExitCode::SUCCESS;
    for (name, bytes) in &files {
        match read(bytes) {
            Ok(png) => {
                let h = png.header;
                println!(
                    "{name}: {}×{}, bit depth {}, color type {}{}",
                    h.width,
                    h.height,
                    h.bit_depth,
                    h.color_type,
                    if h.interlaced { ", interlaced" } else { "" }
                );
                for chunk in &png.chunks {
                    println!(
                        "  {} at byte {}, {} bytes",
                        String::from_utf8_lossy(chunk.kind),
                        chunk.offset,
                        chunk.data.len()
                    );
                }
            }
            Err(report) => {
                eprintln!("{name}: {report}");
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
    fn reads_a_generated_png_and_checks_its_fields() {
        let bytes = sample(3, 2);
        let png = read(&bytes).unwrap();
        assert_eq!(png.header, Header { width: 3, height: 2, bit_depth: 8, color_type: 2, interlaced: false });
        let kinds: Vec<&[u8]> = png.chunks.iter().map(|c| c.kind).collect();
        assert_eq!(kinds, [&b"tEXt"[..], b"IDAT"]);
        assert_eq!((png.chunks[0].offset, png.chunks[0].data), (33, &b"Comment\0made by a test"[..]));
        // The image data is a zlib stream with one stored block of two
        // scanlines of 1 + 3 * 3 bytes, and its Adler-32.
        let idat = png.chunks[1].data;
        assert_eq!((idat.len(), &idat[..5]), (2 + 5 + 20 + 4, &[0x78, 0x01, 0x01, 20, 0][..]));
        // The data is borrowed from the file.
        assert!(bytes.as_ptr_range().contains(&idat.as_ptr()));
        // The CRC of "IEND" alone is a known constant.
        assert_eq!(&bytes[bytes.len() - 4..], 0xae42_6082u32.to_be_bytes());
    }

    #[test]
    fn a_damaged_byte_is_reported_in_a_hex_excerpt_at_the_crc() {
        let mut bytes = sample(3, 2);
        let idat_data = 33 + 12 + 22 + 8; // after the signature, IHDR, tEXt and IDAT's length and type
        bytes[idat_data + 10] ^= 0x40;
        let report = read(&bytes).unwrap_err();
        // The stored CRC stands after the 31 bytes of data: 10 bytes into
        // the row at 0x60, after the end of the scanlines and the Adler-32.
        assert_eq!(
            report,
            "byte 106: crc: CRC 0x1991d433 does not match the chunk's type and data, which give 0xed7099c2\n\
             \x20        |\n\
             00000060 | 28 28 80 50 28 80 25 dc 04 69 19 91 d4 33 00 00  ((.P(.%..i...3..\n\
             \x20        |                               ^^\n\
             \x20        = in crc at byte 106\n\
             \x20        = in chunk at byte 67\n\
             \x20        = in png at byte 0"
        );
        assert_eq!(crc32(&bytes[71..106]), 0xed70_99c2);
    }

    #[test]
    fn malformed_files_are_rejected_where_they_go_wrong() {
        let good = sample(1, 1);
        let edit = |at: usize, byte: u8| {
            let mut bytes = good.clone();
            bytes[at] = byte;
            bytes
        };
        // Fields of IHDR, with its CRC made right again so that the field
        // itself is what fails.
        let with_header = |field: usize, byte: u8| {
            let mut bytes = edit(16 + field, byte);
            let crc = crc32(&bytes[12..29]);
            bytes[29..33].copy_from_slice(&crc.to_be_bytes());
            bytes
        };
        let mut trailing = good.clone();
        trailing.push(0);
        let mut no_data = good[..33].to_vec();
        put_chunk(&mut no_data, b"IEND", b"");
        let cases: &[(&str, Vec<u8>, &str)] = &[
            ("not a PNG", b"GIF89a".to_vec(), "byte 0: png: expected PNG signature, found 0x47"),
            ("empty", Vec::new(), "byte 0: png: expected PNG signature, found end of input"),
            ("truncated", good[..50].to_vec(), "byte 41: chunk: expected 22 bytes, found only 9 bytes before the end"),
            ("first chunk not IHDR", edit(12, b'i'), "byte 12: header: expected IHDR chunk, found 0x69"),
            ("zero width", with_header(3, 0), "byte 16: dimension: image dimension 0 is outside 1 to 2^31 - 1"),
            ("bad depth", with_header(8, 3), "byte 24: header: bit depth 3 is not allowed with color type 2"),
            ("bad color type", with_header(9, 5), "byte 25: header: unknown color type 5"),
            ("interlace", with_header(12, 2), "byte 28: header: unknown interlace method 2"),
            ("chunk type", edit(37, b'1'), "byte 37: chunk: chunk type b\"1EXt\" is not four ASCII letters"),
            ("after IEND", trailing, &*format!("byte {}: png: expected end of input, found 0x00", good.len())),
            ("no image data", no_data, "byte 45: png: no IDAT chunk before IEND"),
        ];
        for (label, bytes, expected) in cases {
            let report = read(bytes).unwrap_err();
            assert_eq!(report.lines().next().unwrap(), *expected, "{label}");
        }
    }
}
