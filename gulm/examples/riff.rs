//! A RIFF/WAVE reader in both byte orders: `RIFF` files are
//! little-endian, `RIFX` files big-endian, and the order the header names
//! is the one every later field is read in. Each chunk is read within the
//! size it declares, and the whole form within the size of the header.
//!
//! ```text
//! cargo run -p gulm --example riff                 # good and bad samples
//! cargo run -p gulm --example riff -- sound.wav    # reads a file
//! ```
//!
//! It prints the format and one line per chunk; an error goes to stderr
//! as a hex excerpt with a caret under the failing byte. Exit status: 0
//! when every file was read, 1 when one was not, 2 when a file cannot be
//! read.

use std::process::ExitCode;

use gulm::bytes::{array, bounded, byte, rest, tag, u16, u32, Endian};
use gulm::{
    eof, many, parse_error, parse_expected, parse_position, parse_span, parser, switch, Error, Gulm, Options, Position,
    Result,
};

/// The `fmt ` chunk.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Format {
    pub tag: u16,
    pub channels: u16,
    pub sample_rate: u32,
    pub byte_rate: u32,
    pub block_align: u16,
    pub bits_per_sample: u16,
}

/// A chunk: its identifier and its data, borrowed from the bytes, and
/// for the `fmt ` chunk the fields read from them.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Chunk<'a> {
    pub id: [u8; 4],
    pub data: &'a [u8],
    pub format: Option<Format>,
}

/// A whole file.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Wave<'a> {
    pub order: Endian,
    pub format: Format,
    /// The samples, as they stand.
    pub samples: &'a [u8],
    /// Every chunk, in order, `fmt ` and `data` included.
    pub chunks: Vec<Chunk<'a>>,
}

/// The whole file: the header, the form within the size it gives, and
/// nothing after it.
#[parser]
pub fn wave<'a>(input: &mut Gulm<&'a [u8]>) -> Result<Wave<'a>> {
    let order = switch! {
        tag(b"RIFF") => Endian::Little,
        tag(b"RIFX") => Endian::Big,
        _ => parse_expected!(),
    };
    let size = u32(order)?;
    let wave = bounded(size as usize, |i| form(i, order))?;
    eof()?;
    Ok(wave)
}

/// The form type and the chunks, with the `fmt ` chunk before the `data`
/// chunk.
#[parser]
fn form<'a>(input: &mut Gulm<&'a [u8]>, order: Endian) -> Result<Wave<'a>> {
    tag(b"WAVE")?;
    let chunks_at = parse_position!();
    let chunks = many(|i| chunk(i, order))?;
    let mut format = None;
    let mut samples = None;
    for chunk in &chunks {
        match &chunk.id {
            b"fmt " => format = chunk.format,
            b"data" if format.is_none() => parse_error!(at chunks_at, "the `data` chunk comes before the `fmt ` chunk"),
            b"data" => samples = Some(chunk.data),
            _ => {}
        }
    }
    match (format, samples) {
        (Some(format), Some(samples)) => Ok(Wave { order, format, samples, chunks }),
        (None, _) => parse_error!(at chunks_at, "no `fmt ` chunk"),
        (_, None) => parse_error!(at chunks_at, "no `data` chunk"),
    }
}

/// A chunk: its identifier, its size, its data within that size, and the
/// zero byte that pads data of odd size.
#[parser]
fn chunk<'a>(input: &mut Gulm<&'a [u8]>, order: Endian) -> Result<Chunk<'a>> {
    let id = array()?;
    let size = u32(order)?;
    let (data, format) = bounded(size as usize, |i| match &id {
        b"fmt " => fmt_chunk(i, order).map(|(data, format)| (data, Some(format))),
        _ => rest(i).map(|data| (data, None)),
    })?;
    if size % 2 == 1 {
        byte(0)?;
    }
    Ok(Chunk { id, data, format })
}

/// The data of a `fmt ` chunk, and its fields.
#[parser]
fn fmt_chunk<'a>(input: &mut Gulm<&'a [u8]>, order: Endian) -> Result<(&'a [u8], Format)> {
    let format = fmt(order)?;
    Ok((input.slice_bytes(parse_span!()), format))
}

/// The fields of the `fmt ` chunk, checked against each other; an
/// extension after them is left as it is.
#[parser]
fn fmt(input: &mut Gulm<&[u8]>, order: Endian) -> Result<Format> {
    let tag = u16(order)?;
    let channels = u16(order)?;
    let sample_rate = u32(order)?;
    let at = parse_position!();
    let byte_rate = u32(order)?;
    let block_align = u16(order)?;
    let bits_per_sample = u16(order)?;
    let frame = u32::from(channels) * ((u32::from(bits_per_sample) + 7) / 8);
    if u32::from(block_align) != frame {
        parse_error!(at Position::byte(at.offset + 4), "block align {block_align} is not {channels} channels of {bits_per_sample} bits");
    }
    if u64::from(byte_rate) != u64::from(sample_rate) * u64::from(block_align) {
        parse_error!(at at, "byte rate {byte_rate} is not {sample_rate} frames of {block_align} bytes");
    }
    rest()?;
    Ok(Format { tag, channels, sample_rate, byte_rate, block_align, bits_per_sample })
}

/// Writes files for the samples.
pub mod write {
    use gulm::bytes::Endian;

    fn u16(out: &mut Vec<u8>, order: Endian, n: u16) {
        out.extend_from_slice(&if order == Endian::Big { n.to_be_bytes() } else { n.to_le_bytes() });
    }

    fn u32(out: &mut Vec<u8>, order: Endian, n: u32) {
        out.extend_from_slice(&if order == Endian::Big { n.to_be_bytes() } else { n.to_le_bytes() });
    }

    /// A chunk with its size and pad byte.
    pub fn chunk(out: &mut Vec<u8>, order: Endian, id: &[u8; 4], data: &[u8]) {
        out.extend_from_slice(id);
        u32(out, order, data.len() as u32);
        out.extend_from_slice(data);
        if data.len() % 2 == 1 {
            out.push(0);
        }
    }

    /// The data of a PCM `fmt ` chunk.
    pub fn pcm(order: Endian, channels: u16, rate: u32, bits: u16) -> Vec<u8> {
        let mut out = Vec::new();
        let align = channels * ((bits + 7) / 8);
        u16(&mut out, order, 1);
        u16(&mut out, order, channels);
        u32(&mut out, order, rate);
        u32(&mut out, order, rate * u32::from(align));
        u16(&mut out, order, align);
        u16(&mut out, order, bits);
        out
    }

    /// A file of the given chunks.
    pub fn file(order: Endian, chunks: &[(&[u8; 4], Vec<u8>)]) -> Vec<u8> {
        let mut body = b"WAVE".to_vec();
        for (id, data) in chunks {
            chunk(&mut body, order, id, data);
        }
        let mut out = if order == Endian::Big { b"RIFX".to_vec() } else { b"RIFF".to_vec() };
        u32(&mut out, order, body.len() as u32);
        out.extend_from_slice(&body);
        out
    }

    /// A short stereo 16-bit file with a `LIST` chunk of odd size.
    pub fn sample(order: Endian) -> Vec<u8> {
        file(
            order,
            &[
                (b"fmt ", pcm(order, 2, 8000, 16)),
                (b"LIST", b"INFOabc".to_vec()),
                (b"data", vec![0, 1, 2, 3, 4, 5, 6, 7]),
            ],
        )
    }
}

/// Reads `bytes`, or reports why it cannot: the error as a hex excerpt.
fn read(bytes: &[u8]) -> std::result::Result<Wave<'_>, String> {
    let mut input = Gulm::with_options(bytes, Options { debugger: None, stacked_context: true, ..Options::default() });
    wave(&mut input).map_err(|error: Error| error.report_bytes(bytes))
}

/// The format and the chunks, one line each.
fn describe(wave: &Wave<'_>) -> String {
    let f = &wave.format;
    let mut out = format!(
        "{:?}-endian, format {}, {} channels, {} Hz, {} bits, {} frames\n",
        wave.order,
        f.tag,
        f.channels,
        f.sample_rate,
        f.bits_per_sample,
        wave.samples.len() / usize::from(f.block_align.max(1))
    );
    for chunk in &wave.chunks {
        out.push_str(&format!("  {} {} bytes\n", String::from_utf8_lossy(&chunk.id), chunk.data.len()));
    }
    out
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let files: Vec<(String, Vec<u8>)> = if args.is_empty() {
        let mut bad = write::sample(Endian::Big);
        // The `LIST` chunk claims more than the file holds.
        bad[43] = 0x40;
        vec![
            ("little-endian sample".into(), write::sample(Endian::Little)),
            ("big-endian sample".into(), write::sample(Endian::Big)),
            ("a chunk too long".into(), bad),
        ]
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
            Ok(wave) => print!("{name}: {}", describe(&wave)),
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
    fn both_byte_orders_read_alike() {
        let little = write::sample(Endian::Little);
        let big = write::sample(Endian::Big);
        let (a, b) = (read(&little).unwrap(), read(&big).unwrap());
        assert_eq!((a.format, a.samples), (b.format, b.samples));
        assert_eq!(describe(&a), "Little-endian, format 1, 2 channels, 8000 Hz, 16 bits, 2 frames\n  fmt  16 bytes\n  LIST 7 bytes\n  data 8 bytes\n");
        assert_eq!(describe(&b), describe(&a).replace("Little", "Big"));
    }

    #[test]
    fn bad_files_fail_at_the_byte_that_is_wrong() {
        let order = Endian::Little;
        let good = write::sample(order);
        let with = |at: usize, b: u8| {
            let mut bytes = good.clone();
            bytes[at] = b;
            bytes
        };
        let odd_align = write::file(
            order,
            &[
                (b"fmt ", {
                    let mut f = write::pcm(order, 2, 8000, 16);
                    f[12] = 3;
                    f
                }),
                (b"data", vec![]),
            ],
        );
        let short_fmt =
            write::file(order, &[(b"fmt ", write::pcm(order, 1, 8000, 8)[..14].to_vec()), (b"data", vec![])]);
        let no_data = write::file(order, &[(b"fmt ", write::pcm(order, 1, 8000, 8))]);
        let data_first = write::file(order, &[(b"data", vec![]), (b"fmt ", write::pcm(order, 1, 8000, 8))]);
        let cases: Vec<(&str, Vec<u8>, &str)> = vec![
            ("another magic", with(3, b'Z'), "byte 0: wave: expected b\"RIFF\" or b\"RIFX\", found b\"RIFZ\""),
            (
                "a form size past the end",
                with(4, 0xff),
                "byte 8: wave: expected 255 bytes, found only 60 bytes before the end",
            ),
            ("another form", with(8, b'A'), "byte 8: form: expected b\"WAVE\", found 0x41"),
            (
                "a chunk past the form",
                with(40, 0x30),
                "byte 44: chunk: expected 48 bytes, found only 24 bytes before the end",
            ),
            (
                "a pad byte missing",
                {
                    let mut b = good.clone();
                    b.remove(51);
                    b[4] -= 1;
                    b
                },
                "byte 51: chunk: expected 0x00, found 0x64",
            ),
            (
                "a byte after the form",
                {
                    let mut b = good.clone();
                    b.push(0);
                    b
                },
                "byte 68: wave: expected end of input, found 0x00",
            ),
            ("a block align that does not fit", odd_align, "byte 32: fmt: block align 3 is not 2 channels of 16 bits"),
            ("a fmt chunk too short", short_fmt, "byte 34: fmt: expected little-endian u16, found end of input"),
            ("no data", no_data, "byte 12: form: no `data` chunk"),
            ("data before fmt", data_first, "byte 12: form: the `data` chunk comes before the `fmt ` chunk"),
        ];
        for (what, bytes, headline) in cases {
            let report = read(&bytes).unwrap_err();
            assert_eq!(report.lines().next(), Some(headline), "{what}: {report}");
        }
    }
}
