//! `gulm-expand [--fmt] FILE`: prints FILE with its `#[parser]` functions
//! and their `switch!` invocations expanded as the compiler expands them.
//!
//! The program is the C++ viewer under `src/viewer/` (`gulm_expand.cpp` is
//! its driver), built with the plug-in's own core by `build.rs` (feature
//! `viewer`) and linked here; its C++ `main` is the entry point, so this
//! crate defines none.

#![no_main]
