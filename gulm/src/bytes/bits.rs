//! Bit fields: flags and small numbers packed into bytes, most
//! significant bit first, as network protocols lay them out.

use crate::error::Result;
use crate::location::Position;
use crate::source::Binary;
use crate::stream::Gulm;
use crate::traced::run;

/// The types a bit field reads into: the unsigned integers and `bool`
/// (one bit).
pub trait BitField: Sized {
    /// How many bits the type holds.
    const BITS: u32;
    /// The type's name, for the error about a field too wide for it.
    const NAME: &'static str;
    /// The value of a field of at most [`BITS`](BitField::BITS) bits.
    fn from_bits(bits: u64) -> Self;
}

macro_rules! fields {
    ($($t:ty),*) => {$(
        impl BitField for $t {
            const BITS: u32 = <$t>::BITS;
            const NAME: &'static str = stringify!($t);
            #[inline]
            fn from_bits(bits: u64) -> Self {
                // At most `BITS` bits are set: the conversion cannot cut.
                bits as $t
            }
        }
    )*};
}

fields!(u8, u16, u32, u64);

impl BitField for bool {
    const BITS: u32 = 1;
    const NAME: &'static str = "bool";
    #[inline]
    fn from_bits(bits: u64) -> Self {
        bits != 0
    }
}

/// The reader that [`bits`] hands its parser: fields of any width, read
/// from the bytes at the input's position onwards. Bits are numbered from
/// 0, the most significant bit of the byte, to 7, in the messages of its
/// errors, which stand at the byte that holds the bit.
#[derive(Debug)]
pub struct Bits<'g, I> {
    input: &'g mut Gulm<I>,
    /// Bits read since the input's position.
    read: usize,
}

impl<I: Binary> Bits<'_, I> {
    /// The next `n` bits as a `T`: `take::<u8>(4)` for a four-bit field.
    /// Fails when fewer bits are left, and when `T` holds fewer than `n`.
    #[inline]
    pub fn take<T: BitField>(&mut self, n: u32) -> Result<T> {
        if n > T::BITS {
            return Err(self.too_wide(n, T::NAME, T::BITS));
        }
        self.read_bits(n).map(T::from_bits)
    }

    #[cold]
    #[inline(never)]
    fn too_wide(&mut self, n: u32, name: &str, bits: u32) -> crate::error::Error {
        let at = self.byte();
        let message = format!("a {name} holds at most {}, not {n}", count(bits as usize));
        self.input.fail(at, "bits", message)
    }

    /// The next bit, as a flag.
    #[inline]
    pub fn flag(&mut self) -> Result<bool> {
        self.take(1)
    }

    /// Moves over the next `n` bits, reserved ones say.
    pub fn skip(&mut self, n: u32) -> Result<()> {
        let n = n as usize;
        if self.input.rest_bytes().len() * 8 - self.read < n {
            return Err(self.short(n));
        }
        self.read += n;
        Ok(())
    }

    /// Where the next bit stands: its byte and its number in the byte.
    pub fn position(&self) -> (Position, u32) {
        (self.byte(), (self.read % 8) as u32)
    }

    fn byte(&self) -> Position {
        Position::byte(self.input.position().offset + self.read / 8)
    }

    /// The next `n` bits, `n` at most 64, as the low bits of a `u64`.
    #[inline]
    fn read_bits(&mut self, n: u32) -> Result<u64> {
        // Most fields lie within one byte or two.
        let (n, at) = (n as usize, self.read);
        let skip = at % 8;
        let rest = self.input.rest_bytes();
        if skip + n <= 16 {
            if let Some(&[a, b]) = rest.get(at / 8..at / 8 + 2) {
                self.read = at + n;
                let pair = u32::from(u16::from_be_bytes([a, b]));
                return Ok(u64::from(((pair << skip) & 0xffff) >> (16 - n)));
            }
            if skip + n <= 8 {
                if let Some(&byte) = rest.get(at / 8) {
                    self.read = at + n;
                    return Ok(u64::from((u32::from(byte) >> (8 - skip - n)) & ((1 << n) - 1)));
                }
            }
        }
        self.read_across(n)
    }

    /// [`read_bits`](Bits::read_bits) for a field across bytes, or at the end.
    #[inline(never)]
    fn read_across(&mut self, n: usize) -> Result<u64> {
        let rest = self.input.rest_bytes();
        // A field within eight bytes is cut from them as one number.
        let (first, skip) = (self.read / 8, self.read % 8);
        let last = (self.read + n + 7) / 8;
        if n > 0 && last - first <= 8 && last <= rest.len() {
            let mut window = [0; 8];
            window[..last - first].copy_from_slice(&rest[first..last]);
            self.read += n;
            return Ok((u64::from_be_bytes(window) << skip) >> (64 - n));
        }
        if rest.len() * 8 - self.read < n {
            return Err(self.short(n));
        }
        let (mut value, mut at, mut left) = (0u64, self.read, n);
        while left > 0 {
            let free = 8 - at % 8;
            let k = free.min(left);
            let chunk = (u32::from(rest[at / 8]) >> (free - k)) & ((1 << k) - 1);
            // `k` is at most 8, and `value` holds at most `64 - k` bits here.
            value = (value << k) | u64::from(chunk);
            at += k;
            left -= k;
        }
        self.read = at;
        Ok(value)
    }

    #[cold]
    #[inline(never)]
    fn short(&mut self, n: usize) -> crate::error::Error {
        let (at, bit) = self.position();
        let left = self.input.rest_bytes().len() * 8 - self.read;
        let found = match left {
            0 => "end of input".to_string(),
            _ => format!("only {} before the end", count(left)),
        };
        let message = format!("expected {} at bit {bit}, found {found}", count(n));
        self.input.fail(at, "bits", message)
    }
}

/// "1 bit", "3 bits".
fn count(n: usize) -> String {
    if n == 1 {
        "1 bit".to_string()
    } else {
        format!("{n} bits")
    }
}

/// Reads bit fields with `p` from the bytes at the input's position, and
/// moves over the bytes they took. The fields must end on a byte boundary:
/// bits left unread in the last byte are an error there, which
/// [`Bits::skip`] avoids for the reserved ones.
///
/// ```
/// use gulm::bytes::bits;
/// use gulm::Gulm;
///
/// // The flags of a DNS header: QR, opcode, AA, TC, RD; RA, Z, RCODE.
/// let mut input = Gulm::new(&[0b1_0001_0_1_1, 0b1_000_0011][..]);
/// let flags = bits(&mut input, |b| {
///     let head = (b.flag()?, b.take::<u8>(4)?, b.flag()?, b.flag()?, b.flag()?);
///     let tail = (b.flag()?, b.take::<u8>(3)?, b.take::<u8>(4)?);
///     Ok((head, tail))
/// });
/// assert_eq!(flags, Ok(((true, 1, false, true, true), (true, 0, 3))));
/// assert_eq!(input.position().offset, 2);
///
/// // A field across the end of the input; one too wide for its type.
/// let error = bits(&mut Gulm::new(&[0xff][..]), |b| Ok((b.take::<u8>(5)?, b.take::<u8>(4)?))).unwrap_err();
/// assert_eq!(error.to_string(), "byte 0: bits: expected 4 bits at bit 5, found only 3 bits before the end");
/// let error = bits(&mut Gulm::new(&[0, 0][..]), |b| b.take::<u8>(9)).unwrap_err();
/// assert_eq!(error.to_string(), "byte 0: bits: a u8 holds at most 8 bits, not 9");
/// let error = bits(&mut Gulm::new(&[0, 0][..]), |b| b.take::<u16>(12)).unwrap_err();
/// assert_eq!(error.to_string(), "byte 1: bits: stopped at bit 4 of the byte, 4 bits left unread");
/// ```
#[inline]
pub fn bits<I: Binary, T>(input: &mut Gulm<I>, p: impl FnOnce(&mut Bits<'_, I>) -> Result<T>) -> Result<T> {
    run(input, "bits", |input| run_bits(input, p))
}

/// The body of [`bits`].
#[inline]
fn run_bits<I: Binary, T>(input: &mut Gulm<I>, p: impl FnOnce(&mut Bits<'_, I>) -> Result<T>) -> Result<T> {
    let mut reader = Bits { input: &mut *input, read: 0 };
    let value = p(&mut reader);
    let read = reader.read;
    let value = value?;
    if read % 8 != 0 {
        return Err(unread(input, read));
    }
    input.advance_bytes(read / 8);
    Ok(value)
}

/// The error of [`bits`] where `read` bits stop within a byte.
#[cold]
#[inline(never)]
fn unread<I>(input: &mut Gulm<I>, read: usize) -> crate::error::Error {
    let at = Position::byte(input.position().offset + read / 8);
    let bit = read % 8;
    input.fail(at, "bits", format!("stopped at bit {bit} of the byte, {} left unread", count(8 - bit)))
}

#[cfg(test)]
mod tests {
    use super::*;

    type Run = fn(&mut Bits<'_, &[u8]>) -> Result<String>;

    /// (label, reader, bytes, value or full error text, bytes consumed)
    type Case = (&'static str, Run, &'static [u8], core::result::Result<&'static str, &'static str>, usize);

    const CASES: &[Case] = &[
        (
            "a field across a byte boundary",
            |b| Ok(format!("{:#x} {:#x}", b.take::<u8>(4)?, b.take::<u16>(12)?)),
            &[0xab, 0xcd],
            Ok("0xa 0xbcd"),
            2,
        ),
        (
            "fields across three bytes",
            |b| Ok(format!("{} {:#x} {}", b.take::<u8>(3)?, b.take::<u16>(14)?, b.take::<u8>(7)?)),
            &[0b101_11111, 0xff, 0x80],
            Ok("5 0x3fff 0"),
            3,
        ),
        (
            "all 64 bits",
            |b| Ok(format!("{:#x}", b.take::<u64>(64)?)),
            &[0x80, 0, 0, 0, 0, 0, 0, 1],
            Ok("0x8000000000000001"),
            8,
        ),
        (
            "64 bits off the boundary",
            |b| {
                b.skip(4)?;
                let v = b.take::<u64>(64)?;
                b.skip(4)?;
                Ok(format!("{v:#x}"))
            },
            &[0xf1, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x0f],
            Ok("0x123456789abcdef0"),
            9,
        ),
        ("nothing", |_| Ok(String::new()), &[], Ok(""), 0),
        ("zero bits", |b| Ok(b.take::<u8>(0)?.to_string()), &[], Ok("0"), 0),
        (
            "a flag at the end",
            |b| Ok(b.flag()?.to_string()),
            &[],
            Err("byte 0: bits: expected 1 bit at bit 0, found end of input"),
            0,
        ),
        (
            "short across a boundary",
            |b| {
                b.skip(6)?;
                Ok(b.take::<u8>(8)?.to_string())
            },
            &[0xff],
            Err("byte 0: bits: expected 8 bits at bit 6, found only 2 bits before the end"),
            0,
        ),
        (
            "short at the second byte",
            |b| {
                b.skip(9)?;
                Ok(b.take::<u8>(8)?.to_string())
            },
            &[0, 0],
            Err("byte 1: bits: expected 8 bits at bit 1, found only 7 bits before the end"),
            0,
        ),
        (
            "left unread",
            |b| Ok(b.take::<u8>(3)?.to_string()),
            &[0xff],
            Err("byte 0: bits: stopped at bit 3 of the byte, 5 bits left unread"),
            0,
        ),
        (
            "too wide for bool",
            |b| Ok(b.take::<bool>(2)?.to_string()),
            &[0xff],
            Err("byte 0: bits: a bool holds at most 1 bit, not 2"),
            0,
        ),
    ];

    #[test]
    fn bit_fields_read_and_fail_at_their_byte_and_bit() {
        for &(label, run, data, expected, consumed) in CASES {
            let mut input = Gulm::new(data);
            let got = bits(&mut input, run).map_err(|e| e.to_string());
            assert_eq!(got, expected.map(String::from).map_err(String::from), "{label}");
            assert_eq!(input.position(), Position::byte(consumed), "{label}");
        }
    }
}
