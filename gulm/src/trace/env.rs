//! `GULM_TRACE`: a recorder installed in every input the program makes,
//! which writes its trace when the input is dropped.

use std::ffi::OsString;
use std::fs::OpenOptions;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicU8, AtomicUsize, Ordering};
use std::sync::Mutex;

use super::record::Recorder;
use super::tree::TreeOptions;
use crate::debug::Debugger;
use crate::expected::Expected;
use crate::location::{ParserInfo, Position, Span};
use crate::source::{Kind, Source};

const UNKNOWN: u8 = 0;
const OFF: u8 = 1;
const ON: u8 = 2;

/// Whether `GULM_TRACE` is set, once it has been looked at.
static STATE: AtomicU8 = AtomicU8::new(UNKNOWN);
/// The settings read with it.
static SETTINGS: Mutex<Option<Settings>> = Mutex::new(None);
/// How many inputs have written their trace.
static WRITTEN: AtomicUsize = AtomicUsize::new(0);

#[derive(Clone, Debug)]
enum Dest {
    Stderr,
    Text(PathBuf),
    Jsonl(PathBuf),
    Page(PathBuf),
}

#[derive(Clone, Debug)]
struct Settings {
    dest: Dest,
    limit: usize,
    tree: TreeOptions,
}

/// A recorder for an input over `source`, when `GULM_TRACE` asks for one.
/// The flag is all that is read once the variable is known to be unset.
#[inline]
pub(crate) fn from_env<I: Source>(source: &I) -> Option<Box<dyn Debugger>> {
    if STATE.load(Ordering::Relaxed) == OFF {
        return None;
    }
    from_env_slow(I::KIND, source.as_bytes())
}

#[inline(never)]
#[cold]
fn from_env_slow(kind: Kind, source: &[u8]) -> Option<Box<dyn Debugger>> {
    let mut settings = SETTINGS.lock().unwrap_or_else(|e| e.into_inner());
    if STATE.load(Ordering::Relaxed) == UNKNOWN {
        *settings = read_settings();
        STATE.store(if settings.is_some() { ON } else { OFF }, Ordering::Relaxed);
    }
    let settings = settings.clone()?;
    Some(Box::new(Sink { recorder: Recorder::with_limit(settings.limit), source: source.to_vec(), kind, settings }))
}

fn var(name: &str) -> Option<String> {
    std::env::var_os(name).map(|v: OsString| v.to_string_lossy().into_owned()).filter(|v| !v.is_empty())
}

fn read_settings() -> Option<Settings> {
    let trace = std::env::var_os("GULM_TRACE").filter(|v| !v.is_empty())?;
    let path = PathBuf::from(&trace);
    let extension = path.extension().map(|e| e.to_string_lossy().to_ascii_lowercase());
    let dest = match extension.as_deref() {
        _ if trace == "-" => Dest::Stderr,
        Some("jsonl" | "json" | "ndjson") => Dest::Jsonl(path),
        Some("html" | "htm") => Dest::Page(path),
        _ => Dest::Text(path),
    };
    let number = |name| var(name).and_then(|v| v.trim().parse::<usize>().ok());
    let tree = TreeOptions {
        depth: number("GULM_TRACE_DEPTH"),
        rules: var("GULM_TRACE_RULES")
            .map(|v| v.split(',').map(|r| r.trim().to_string()).filter(|r| !r.is_empty()).collect())
            .unwrap_or_default(),
        raw: var("GULM_TRACE_RAW").map_or(false, |v| v != "0"),
        width: number("COLUMNS")
            .or_else(|| if trace == "-" { terminal_width() } else { None })
            .filter(|&w| w >= 20)
            .unwrap_or(100),
        ..TreeOptions::default()
    };
    Some(Settings { dest, limit: number("GULM_TRACE_LIMIT").unwrap_or(super::DEFAULT_LIMIT), tree })
}

/// The recorder of one input, with a copy of what it reads, writing its
/// trace when the input is dropped.
pub(super) struct Sink {
    recorder: Recorder,
    source: Vec<u8>,
    kind: Kind,
    settings: Settings,
}

impl Debugger for Sink {
    fn on_entry(&mut self, info: &ParserInfo) {
        self.recorder.on_entry(info);
    }
    fn on_exit(&mut self, info: &ParserInfo, ok: bool, ctxt: Span) {
        self.recorder.on_exit(info, ok, ctxt);
    }
    fn on_expected(&mut self, what: &Expected, at: Position) {
        self.recorder.on_expected(what, at);
    }
}

/// `trace.html` for the first input, `trace.N.html` for the N-th.
fn numbered(path: &Path, n: usize) -> PathBuf {
    if n <= 1 {
        return path.to_path_buf();
    }
    let stem = path.file_stem().map(|s| s.to_string_lossy().into_owned()).unwrap_or_default();
    let name = match path.extension() {
        Some(ext) => format!("{stem}.{n}.{}", ext.to_string_lossy()),
        None => format!("{stem}.{n}"),
    };
    path.with_file_name(name)
}

impl Sink {
    fn write(&self) -> std::io::Result<()> {
        if self.recorder.calls() == (0, 0) {
            return Ok(());
        }
        let n = WRITTEN.fetch_add(1, Ordering::Relaxed) + 1;
        let tree = || {
            let len = self.source.len();
            let header = format!("gulm trace of input {n} ({len} byte{})\n", if len == 1 { "" } else { "s" });
            header + &self.recorder.tree_text(&self.source, self.kind, &self.settings.tree)
        };
        let append = |path: &Path, text: String| -> std::io::Result<()> {
            let mut file = OpenOptions::new().create(true).write(true).append(n > 1).truncate(n == 1).open(path)?;
            file.write_all(text.as_bytes())
        };
        match &self.settings.dest {
            Dest::Stderr => std::io::stderr().lock().write_all(tree().as_bytes()),
            Dest::Text(path) => append(path, tree()),
            Dest::Jsonl(path) => append(path, self.recorder.jsonl(&self.source, self.kind)),
            Dest::Page(path) => std::fs::write(numbered(path, n), self.recorder.page(&self.source, self.kind)),
        }
    }
}

impl Drop for Sink {
    fn drop(&mut self) {
        if let Err(e) = self.write() {
            let path = match &self.settings.dest {
                Dest::Stderr => PathBuf::from("standard error"),
                Dest::Text(p) | Dest::Jsonl(p) | Dest::Page(p) => p.clone(),
            };
            let _ = writeln!(std::io::stderr(), "gulm: could not write the trace to {}: {e}", path.display());
        }
    }
}

/// The width of the terminal on standard error, if it is one.
#[cfg(all(target_os = "linux", target_env = "gnu"))]
fn terminal_width() -> Option<usize> {
    #[repr(C)]
    struct WinSize {
        rows: u16,
        cols: u16,
        x_pixels: u16,
        y_pixels: u16,
    }
    extern "C" {
        fn ioctl(fd: std::os::raw::c_int, request: std::os::raw::c_ulong, ...) -> std::os::raw::c_int;
    }
    const TIOCGWINSZ: std::os::raw::c_ulong = 0x5413;
    let mut size = WinSize { rows: 0, cols: 0, x_pixels: 0, y_pixels: 0 };
    // SAFETY: TIOCGWINSZ writes one `struct winsize`, which `WinSize` lays
    // out, into the memory it is given; on anything but a terminal it
    // fails and writes nothing.
    let status = unsafe { ioctl(2, TIOCGWINSZ, &mut size as *mut WinSize) };
    if status == 0 && size.cols > 0 {
        Some(usize::from(size.cols))
    } else {
        None
    }
}

#[cfg(not(all(target_os = "linux", target_env = "gnu")))]
fn terminal_width() -> Option<usize> {
    None
}
