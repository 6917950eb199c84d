//! The depth guard: a parser function entered with too little stack left
//! fails with "nesting too deep" instead of overflowing the stack.
//!
//! Every parser function marks the input when it starts
//! ([`Input::mark`](crate::input::Input::mark)); the mark compares the
//! address of its own frame with a floor that was worked out when the input
//! was made, from the bounds of the thread's stack (asked of the system
//! once per thread) less a margin, or from
//! [`Options::stack_limit`](crate::Options::stack_limit). That comparison
//! is all a parser function pays.
//!
//! Below the floor the input is *spent*: the error "nesting too deep" at the
//! place where the deepest parser function started is made once and kept;
//! the input moves to its end and stays there, so that no parser reads any
//! further (and none recurses deeper on what it read), and every parser
//! that fails from then on fails with that error, which is final like one
//! after [`cut`](crate::cut). [`eof`](crate::eof) and [`not`](crate::not)
//! fail too, rather than succeed at an end that is not the text's own.

use std::cell::Cell;

use super::Gulm;
use crate::error::Error;
use crate::location::{ParserInfo, Position};
use crate::source::Kind;

/// The stack kept free below the floor for the work that follows a trip
/// (the failing parsers, their messages, the return through every level):
/// a quarter of the stack left where the input was made, at most this.
const MARGIN: usize = 256 * 1024;

/// Stacks larger than this may be a main thread's without a limit
/// (`ulimit -s unlimited`), whose reported bottom is the next mapping:
/// [`GAP`] more is kept free there.
const HUGE: usize = 64 << 20;

/// The guard gap that Linux keeps below a growing stack, by default.
const GAP: usize = 1 << 20;

/// The stack a parse may take when the thread's bounds are not known.
const UNKNOWN_STACK: usize = 768 * 1024;

/// What a spent input keeps free for the work after the trip, when the
/// thread's bounds are not known.
const UNKNOWN_RESERVE: usize = 64 * 1024;

/// The depth guard of one input.
#[derive(Debug)]
pub(crate) struct Depth {
    /// Parser functions whose frame lies above it go on; any other is
    /// looked at more closely ([`Gulm::enter_deep`]). It is `usize::MAX`
    /// once the input is spent, so that every entry is.
    floor: usize,
    /// The lowest address of the thread's stack as the system gave it,
    /// while the input runs on that stack: an entry below it has moved to
    /// another stack.
    thread: Option<usize>,
    /// Below this a spent input is still being entered deeper: a rule that
    /// calls itself before it reads anything.
    hard: usize,
    /// The user's limit, kept for a move to another stack.
    limit: Option<usize>,
    /// The error of the trip, once the input is spent.
    spent: Option<Box<Error>>,
}

/// The stack pointer, or an address in the caller's frame: the register
/// where it can be read in one instruction, which spares the caller a stack
/// slot of its own.
#[inline(always)]
fn stack_address() -> usize {
    #[cfg(target_arch = "x86_64")]
    {
        let sp: usize;
        // SAFETY: reads a register, nothing else.
        unsafe { std::arch::asm!("mov {}, rsp", out(reg) sp, options(nomem, nostack, preserves_flags)) };
        sp
    }
    #[cfg(target_arch = "aarch64")]
    {
        let sp: usize;
        // SAFETY: reads a register, nothing else.
        unsafe { std::arch::asm!("mov {}, sp", out(reg) sp, options(nomem, nostack, preserves_flags)) };
        sp
    }
    #[cfg(not(any(target_arch = "x86_64", target_arch = "aarch64")))]
    {
        let probe = 0u8;
        &probe as *const u8 as usize
    }
}

impl Depth {
    /// The guard of an input made here, with the user's `limit`.
    #[inline(never)]
    pub(crate) fn new(limit: Option<usize>) -> Depth {
        Depth::at(stack_address(), limit)
    }

    /// The guard for a frame at `here`.
    fn at(here: usize, limit: Option<usize>) -> Depth {
        let mut depth = Depth { floor: 0, thread: None, hard: 0, limit, spent: None };
        match thread_stack() {
            Some((low, high)) if low < here && here < high => {
                let mut margin = ((here - low) / 4).min(MARGIN);
                if here - low > HUGE {
                    // A main thread without a stack limit is told the room
                    // down to the next mapping, less the kernel's guard gap.
                    margin += GAP;
                }
                let mut floor = low + margin;
                if let Some(limit) = limit {
                    floor = floor.max(here.saturating_sub(limit));
                }
                depth.thread = Some(low);
                depth.floor = floor;
                depth.hard = low + margin / 4;
            }
            _ => depth.unknown(here),
        }
        depth
    }

    /// A floor on a stack the system did not describe: the user's limit,
    /// or a default that the smallest usual stacks hold, below `here`.
    fn unknown(&mut self, here: usize) {
        self.floor = here.saturating_sub(self.limit.unwrap_or(UNKNOWN_STACK));
        self.hard = self.floor.saturating_sub(UNKNOWN_RESERVE);
        self.thread = None;
    }

    /// Whether the caller's frame lies below the floor: the one check on
    /// every entry of a parser function of the grammar.
    #[inline(always)]
    pub(crate) fn below(&self) -> bool {
        stack_address() < self.floor
    }

    /// Whether the input is spent.
    #[inline(always)]
    pub(crate) fn is_spent(&self) -> bool {
        self.spent.is_some()
    }

    /// The error of the trip, for every failure of a spent input.
    #[cold]
    pub(crate) fn error(&self) -> Option<Error> {
        self.spent.as_deref().cloned()
    }
}

impl<I> Gulm<I> {
    /// The entry of the parser function `info` with its frame below the
    /// guard's floor: too deep, or on another stack below the one the
    /// floor was set on, or into a spent input. Returns the function's
    /// marker, as [`Input::mark`](crate::input::Input::mark) does.
    #[cold]
    #[inline(never)]
    pub(crate) fn enter_deep(&mut self, info: &ParserInfo) -> Position {
        let here = stack_address();
        let at = self.position();
        if self.depth.is_spent() {
            // Every parser fails at once on a spent input, so only a rule
            // that calls itself before reading can still go deeper here;
            // on any input it would overflow the stack.
            if here < self.depth.hard {
                panic!(
                    "parser function `{}` goes on calling itself without reading anything (left recursion?)",
                    info.name
                );
            }
            // Rules entered after the trip read nothing: they start where
            // the deepest one did, so that a report's chain shows them
            // there, as one place.
            return self.depth.spent.as_ref().map_or(at, |error| error.position);
        }
        // A frame below the thread's stack, or far below a floor that was
        // set on a stack the system did not describe, is on another stack
        // (a coroutine's, a segment of a host's) rather than one frame too
        // deep: the floor is set again from here.
        let moved = match self.depth.thread {
            Some(low) => here < low,
            None => self.depth.floor - here > UNKNOWN_STACK,
        };
        if moved {
            self.depth = Depth::at(here, self.depth.limit);
            self.track_attempt();
            return at;
        }
        let error = Error::new(at, info.name, "nesting too deep").with_expected(Vec::new(), self.found_at(at.offset));
        let error = self.commit(error);
        let end = self.end_position();
        self.set_position(end);
        self.depth.spent = Some(Box::new(error));
        self.depth.floor = usize::MAX;
        at
    }

    /// The position of the end of the input.
    fn end_position(&self) -> Position {
        let from = self.position();
        let all = self.view();
        if self.kind() == Kind::Bytes {
            return Position::byte(all.len());
        }
        let rest = all.get(from.offset..).unwrap_or(&[]);
        // Columns count characters: every byte but UTF-8's continuations.
        let chars = |bytes: &[u8]| bytes.iter().filter(|&&b| b & 0xc0 != 0x80).count();
        match rest.iter().rposition(|&b| b == b'\n') {
            None => Position { offset: all.len(), column: from.column + chars(rest), ..from },
            Some(last) => Position {
                offset: all.len(),
                line: from.line + rest.iter().filter(|&&b| b == b'\n').count(),
                column: 1 + chars(&rest[last + 1..]),
            },
        }
    }

    /// The error of the depth guard, once a parser function was entered
    /// deeper than its limit (see [`Options::stack_limit`]): from then on
    /// the input stands at its end and every parser fails with this error.
    ///
    /// A parse that ends in `Ok` although this is `Some` dropped the error
    /// somewhere (a `switch!` arm that gives a value when its parser
    /// fails, say), and did not read the whole text.
    ///
    /// [`Options::stack_limit`]: crate::Options::stack_limit
    ///
    /// ```
    /// use gulm::{char_, parser, switch, Gulm, Options, Result};
    ///
    /// /// `(` … `)` around nothing, as deep as it goes.
    /// #[parser]
    /// fn nest(input: &mut Gulm<&str>) -> Result<usize> {
    ///     switch! {
    ///         char_('(') => {
    ///             let depth = nest()?;
    ///             char_(')')?;
    ///             Ok(depth + 1)
    ///         },
    ///         _ => Ok(0),
    ///     }
    /// }
    ///
    /// let options = Options { stack_limit: Some(16 * 1024), ..Options::default() };
    /// let text = format!("{}{}", "(".repeat(100_000), ")".repeat(100_000));
    /// let mut input = Gulm::with_options(text.as_str(), options);
    /// let error = nest(&mut input).unwrap_err();
    /// assert!(error.to_string().ends_with(": nest: nesting too deep"));
    /// assert_eq!(input.depth_error(), Some(&error));
    /// assert_eq!(nest(&mut Gulm::new("(())")), Ok(2));
    /// ```
    pub fn depth_error(&self) -> Option<&Error> {
        self.depth.spent.as_deref()
    }
}

thread_local! {
    /// This thread's stack, once asked for: `Some(None)` when the system
    /// does not tell.
    static STACK: Cell<Option<Option<(usize, usize)>>> = const { Cell::new(None) };
}

/// The bounds of the current thread's stack, lowest address first; asked of
/// the system once per thread.
fn thread_stack() -> Option<(usize, usize)> {
    STACK
        .try_with(|cell| match cell.get() {
            Some(known) => known,
            None => {
                let known = system::stack().filter(|&(low, high)| low < high);
                cell.set(Some(known));
                known
            }
        })
        .ok()
        .flatten()
}

#[cfg(any(target_os = "linux", target_os = "android"))]
mod system {
    use std::mem::MaybeUninit;
    use std::os::raw::{c_int, c_void};

    /// Room for a `pthread_attr_t`, larger than it is on any Linux ABI.
    #[repr(C, align(16))]
    struct Attr([u8; 128]);

    extern "C" {
        // `pthread_t` is an integer or a pointer of the word's size.
        fn pthread_self() -> usize;
        fn pthread_getattr_np(thread: usize, attr: *mut Attr) -> c_int;
        fn pthread_attr_getstack(attr: *const Attr, addr: *mut *mut c_void, size: *mut usize) -> c_int;
        fn pthread_attr_destroy(attr: *mut Attr) -> c_int;
    }

    pub(super) fn stack() -> Option<(usize, usize)> {
        let mut attr = MaybeUninit::<Attr>::uninit();
        // SAFETY: `attr` has room for the attributes, which
        // `pthread_getattr_np` initialises when it returns 0; they are
        // read once and destroyed.
        unsafe {
            if pthread_getattr_np(pthread_self(), attr.as_mut_ptr()) != 0 {
                return None;
            }
            let mut addr = std::ptr::null_mut();
            let mut size = 0;
            let read = pthread_attr_getstack(attr.as_ptr(), &mut addr, &mut size);
            pthread_attr_destroy(attr.as_mut_ptr());
            let low = addr as usize;
            (read == 0).then(|| (low, low.saturating_add(size)))
        }
    }
}

#[cfg(any(target_os = "macos", target_os = "ios"))]
mod system {
    use std::os::raw::c_void;

    extern "C" {
        fn pthread_self() -> *mut c_void;
        fn pthread_get_stackaddr_np(thread: *mut c_void) -> *mut c_void;
        fn pthread_get_stacksize_np(thread: *mut c_void) -> usize;
    }

    pub(super) fn stack() -> Option<(usize, usize)> {
        // SAFETY: both ask about the calling thread, which exists.
        let (high, size) = unsafe {
            let thread = pthread_self();
            (pthread_get_stackaddr_np(thread) as usize, pthread_get_stacksize_np(thread))
        };
        Some((high.saturating_sub(size), high))
    }
}

#[cfg(windows)]
mod system {
    #[link(name = "kernel32")]
    extern "system" {
        fn GetCurrentThreadStackLimits(low: *mut usize, high: *mut usize);
    }

    pub(super) fn stack() -> Option<(usize, usize)> {
        let (mut low, mut high) = (0, 0);
        // SAFETY: it writes the two limits of the calling thread's stack.
        unsafe { GetCurrentThreadStackLimits(&mut low, &mut high) };
        Some((low, high))
    }
}

#[cfg(not(any(target_os = "linux", target_os = "android", target_os = "macos", target_os = "ios", windows)))]
mod system {
    pub(super) fn stack() -> Option<(usize, usize)> {
        None
    }
}
