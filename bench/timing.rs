//! What the benchmark programs (bench/json, bench/bytes) share, included
//! by each with `#[path]`.

use std::time::Duration;

/// The median of the runs' times: the upper of the two middle ones when
/// their number is even.
pub fn median(mut times: Vec<Duration>) -> Duration {
    times.sort();
    times[times.len() / 2]
}
