//! `GULM_TRACE` on a program built with the real compiler: the JSON lines,
//! the terminal tree and the page as a browser shows it.

use std::path::{Path, PathBuf};
use std::process::Command;

use gulm_e2e::json::{self, Json};
use gulm_e2e::{compile, fixture, CrateType, Outcome, Source};

fn build() -> Outcome {
    let built = compile(Source::File(&fixture("trace_grammar.rs")), CrateType::Bin);
    assert!(built.success, "compilation failed:\n{}", built.rendered());
    built
}

/// Runs the program with `env` and `args`; returns its standard error.
fn run(built: &Outcome, env: &[(&str, &str)], args: &[&str]) -> String {
    let mut cmd = Command::new(&built.artifact);
    for var in ["GULM_TRACE", "GULM_TRACE_LIMIT", "GULM_TRACE_DEPTH", "GULM_TRACE_RULES", "GULM_TRACE_RAW", "COLUMNS"] {
        cmd.env_remove(var);
    }
    let out = cmd.envs(env.iter().copied()).args(args).output().expect("run the program");
    assert!(out.status.success(), "the program failed: {}", String::from_utf8_lossy(&out.stderr));
    String::from_utf8(out.stderr).expect("UTF-8")
}

fn scratch(name: &str) -> PathBuf {
    let dir = std::env::temp_dir().join(format!("gulm_trace_{}_{name}", std::process::id()));
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).unwrap();
    dir
}

fn events(path: &Path) -> Vec<Json> {
    let text = std::fs::read_to_string(path).unwrap();
    text.lines().map(|l| json::parse(l).unwrap_or_else(|e| panic!("{e}: {l}"))).collect()
}

fn str_of<'a>(e: &'a Json, key: &str) -> &'a str {
    e.get(key).and_then(Json::as_str).unwrap_or("")
}

fn num(e: &Json, key: &str) -> i64 {
    e.get(key).and_then(Json::as_f64).map_or(-1, |n| n as i64)
}

/// Checks that enters and exits nest (same rule and depth, the depth the
/// nesting gives, `at` of the enter equal to `from` of the exit) and
/// returns the calls of the grammar's rules as (rule, from, to, reach, ok),
/// in the order they started.
fn calls(events: &[Json]) -> Vec<(String, i64, i64, i64, bool)> {
    let mut open: Vec<(usize, &Json)> = Vec::new();
    let mut out = Vec::new();
    let mut slots = Vec::new();
    for e in events {
        match str_of(e, "event") {
            "enter" => {
                assert_eq!(num(e, "depth"), open.len() as i64, "{e:?}");
                let slot = if e.get("raw").is_none() {
                    out.push((str_of(e, "rule").to_string(), 0, 0, 0, false));
                    Some(out.len() - 1)
                } else {
                    None
                };
                slots.push(slot);
                open.push((out.len(), e));
            }
            "exit" => {
                let (_, enter) = open.pop().expect("an exit without its enter");
                assert_eq!((str_of(e, "rule"), num(e, "depth")), (str_of(enter, "rule"), num(enter, "depth")));
                assert_eq!(num(e, "from"), num(enter, "at"));
                if let Some(slot) = slots.pop().unwrap() {
                    let ok = e.get("ok").and_then(Json::as_bool).expect("every call returned");
                    out[slot] = (str_of(e, "rule").to_string(), num(e, "from"), num(e, "to"), num(e, "reach"), ok);
                }
            }
            "expected" => assert_eq!(num(e, "depth"), open.len() as i64, "{e:?}"),
            "elided" => {}
            _ => assert!(open.is_empty(), "{e:?} inside a call"),
        }
    }
    assert!(open.is_empty(), "calls that never exited");
    out
}

#[test]
fn json_lines_nest_with_byte_offsets_and_end_with_the_furthest_failure_and_the_summary() {
    let built = build();
    let dir = scratch("jsonl");
    let path = dir.join("t.jsonl");
    run(&built, &[("GULM_TRACE", path.to_str().unwrap())], &["a=1;b;c=x;", "bytes"]);
    let all = events(&path);
    // Both inputs, one after the other.
    let starts: Vec<usize> =
        all.iter().enumerate().filter(|(_, e)| str_of(e, "event") == "input").map(|(i, _)| i).collect();
    assert_eq!(starts.len(), 2);
    let (text, bytes) = all.split_at(starts[1]);
    assert_eq!((str_of(&text[0], "kind"), num(&text[0], "length")), ("text", 10));
    assert_eq!((str_of(&bytes[0], "kind"), num(&bytes[0], "length")), ("bytes", 5));

    let s = |r: &str, from, to, reach, ok| (r.to_string(), from, to, reach, ok);
    assert_eq!(
        calls(text),
        [
            s("entries", 0, 7, 8, false),
            s("entry", 0, 4, 4, true),
            s("assignment", 0, 3, 3, true),
            s("key", 0, 1, 1, true),
            s("number", 2, 3, 3, true),
            s("entry", 4, 6, 6, true),
            s("assignment", 4, 4, 5, false),
            s("key", 4, 5, 5, true),
            s("key", 4, 5, 5, true),
            s("entry", 6, 7, 8, false),
            s("assignment", 6, 6, 8, false),
            s("key", 6, 7, 7, true),
            s("number", 8, 8, 8, false),
            s("key", 6, 7, 7, true),
        ]
    );
    assert_eq!(calls(bytes), [s("record", 0, 3, 3, false)]);
    // Positions in text carry line and column, in bytes they do not.
    let enter = text.iter().find(|e| str_of(e, "rule") == "number").unwrap();
    assert_eq!((num(enter, "line"), num(enter, "col")), (1, 3));
    assert!(bytes.iter().all(|e| e.get("line").is_none()));
    assert!(text.iter().any(|e| str_of(e, "rule") == "many" && e.get("raw").and_then(Json::as_bool) == Some(true)));

    let furthest = text.iter().find(|e| str_of(e, "event") == "furthest").unwrap();
    let expected: Vec<&str> =
        furthest.get("expected").and_then(Json::as_array).unwrap().iter().filter_map(Json::as_str).collect();
    assert_eq!(
        (num(furthest, "at"), expected, str_of(furthest, "found"), str_of(furthest, "rule")),
        (8, vec!["integer"], "`x`", "integer")
    );
    let looked = text.iter().filter(|e| str_of(e, "event") == "expected" && num(e, "at") == 8).count();
    assert_eq!(looked, 1);

    let summary = |rule: &str| {
        let e = text.iter().find(|e| str_of(e, "event") == "summary" && str_of(e, "rule") == rule).unwrap();
        ["calls", "successes", "failures", "bytes_read", "bytes_rewound", "reruns"].map(|k| num(e, k))
    };
    assert_eq!(summary("key"), [5, 5, 0, 5, 0, 2]);
    assert_eq!(summary("assignment"), [3, 1, 2, 6, 3, 0]);
    assert_eq!(summary("entry"), [3, 2, 1, 8, 1, 0]);
    let _ = std::fs::remove_dir_all(dir);
}

#[test]
fn past_the_limit_calls_are_counted_and_the_path_to_the_furthest_failure_is_kept() {
    let built = build();
    let dir = scratch("limit");
    let path = dir.join("t.jsonl");
    run(&built, &[("GULM_TRACE", path.to_str().unwrap()), ("GULM_TRACE_LIMIT", "6")], &["a=1;b;c=x;"]);
    let all = events(&path);
    let elided = all.iter().position(|e| str_of(e, "event") == "elided").expect("an elided event");
    // Every call is either recorded (an enter) or counted as left out.
    let entered = all.iter().filter(|e| str_of(e, "event") == "enter").count() as i64;
    let total: i64 = all.iter().filter(|e| str_of(e, "event") == "summary").map(|e| num(e, "calls")).sum();
    assert_eq!((num(&all[elided], "calls"), entered + num(&all[elided], "calls")), (18, total));
    assert_eq!(num(&all[elided], "expected"), 3);
    // After the cut: the calls from the last recorded one down to the
    // failure, each with its exit.
    let after: Vec<(&str, &str, i64)> = all[elided + 1..]
        .iter()
        .filter(|e| matches!(str_of(e, "event"), "enter" | "exit"))
        .map(|e| (str_of(e, "event"), str_of(e, "rule"), num(e, "depth")))
        .collect();
    assert_eq!(
        after,
        [
            ("enter", "entry", 2),
            ("enter", "assignment", 3),
            ("enter", "number", 4),
            ("enter", "integer", 5),
            ("exit", "integer", 5),
            ("exit", "number", 4),
            ("exit", "assignment", 3),
            ("exit", "entry", 2),
            ("exit", "many", 1),
            ("exit", "entries", 0),
        ]
    );
    let furthest = all.iter().find(|e| str_of(e, "event") == "furthest").unwrap();
    assert_eq!((num(furthest, "at"), str_of(furthest, "rule")), (8, "integer"));
    // The summary counts every call.
    let key = all.iter().find(|e| str_of(e, "event") == "summary" && str_of(e, "rule") == "key").unwrap();
    assert_eq!(num(key, "calls"), 5);
    calls(&all);
    let _ = std::fs::remove_dir_all(dir);
}

/// The environment a run sets, its arguments and the tree it must print.
type TreeCase<'a> = (&'a [(&'a str, &'a str)], &'a [&'a str], &'a str);

#[test]
fn the_tree_on_stderr_shows_what_each_rule_read_and_takes_a_depth_a_filter_and_the_width() {
    let built = build();
    let cases: &[TreeCase] = &[
        (
            &[],
            &["a=1;b;c=x;"],
            "gulm trace of input 1 (10 bytes)
entries failed 1:1-1:8 \"a=1;b;c\"
  entry ok 1:1-1:5 \"a=1;\"
    assignment ok 1:1-1:4 \"a=1\"
      key ok 1:1-1:2 \"a\"
      number ok 1:3-1:4 \"1\"
  entry ok 1:5-1:7 \"b;\"
    assignment failed 1:5-1:5 rewound \"b\"
      key ok 1:5-1:6 \"b\"
    key ok 1:5-1:6 \"b\"
  entry failed 1:7-1:8 \"c\"
    assignment failed 1:7-1:7 rewound \"c=\"
      key ok 1:7-1:8 \"c\"
      number failed 1:9-1:9
        integer failed 1:9-1:9
          ! furthest failure at 1:9: expected integer, found `x`
    key ok 1:7-1:8 \"c\"
rule           calls        ok    failed  bytes read     rewound  re-runs
key                5         5         0           5           0        2
assignment         3         1         2           6           3        0
entry              3         2         1           8           1        0
number             2         1         1           1           0        0
entries            1         0         1           8           1        0
",
        ),
        // Only `entry`, no deeper; siblings folded, lines cut to 40.
        (
            &[("GULM_TRACE_RULES", "entry"), ("GULM_TRACE_DEPTH", "0"), ("COLUMNS", "40")],
            &["a=1;b=2;c=3;d=4;eeeeeeeeeeeeeeeeeeeeeeee=x;"],
            "gulm trace of input 1 (43 bytes)
entry ok 1:1-1:5 (+7 calls) \"a=1;\"
entry ok ×3 more 1:5-1:17 \"b=2;c=3;d=4\"…
entry failed 1:17-1:41 (+9 calls) \"eeeee\"…
  ! furthest failure at 1:42: expected integer, found `x`
rule           calls        ok    failed  bytes read     rewound  re-runs
key                6         6         0          52           0        1
assignment         5         4         1          37          25        0
entry              5         4         1          41           1        0
number             5         4         1           4           0        0
entries            1         0         1          41           1        0
",
        ),
        // The runtime's parsers too, two levels; byte input in hex.
        (
            &[("GULM_TRACE_RAW", "1"), ("GULM_TRACE_DEPTH", "1"), ("GULM_TRACE_RULES", "record")],
            &["a=1;", "bytes"],
            "gulm trace of input 1 (4 bytes)
rule            calls        ok    failed  bytes read     rewound  re-runs
key                 3         1         2           1           0        1
take_while1         3         1         2           1           0        -
assignment          2         1         1           3           0        0
char_               2         2         0           2           0        -
entry               2         1         1           4           0        0
entries             1         1         0           4           0        0
eof                 1         1         0           0           0        -
integer             1         1         0           1           0        -
many                1         1         0           4           0        -
number              1         1         0           1           0        0
gulm trace of input 2 (5 bytes)
record failed bytes 0-3 [01 00 03]
  byte ok bytes 0-1 [01]
  be_u16 ok bytes 1-3 [00 03]
  take failed bytes 3-3
    ! furthest failure at byte 3: expected 3 bytes, found 0x61
rule       calls        ok    failed  bytes read     rewound  re-runs
be_u16         1         1         0           2           0        -
byte           1         1         0           1           0        -
record         1         0         1           3           0        0
take           1         0         1           0           0        -
",
        ),
    ];
    for (env, args, want) in cases {
        let mut env = env.to_vec();
        env.push(("GULM_TRACE", "-"));
        assert_eq!(run(&built, &env, args), *want, "{env:?} {args:?}");
    }
}

/// The folder of the browser check (`tests/trace_page`), when it can run:
/// its npm packages installed and the system's Chromium there. With
/// `GULM_BROWSER_TEST` set (as `.ci/run` does) it must.
fn browser_check() -> Option<PathBuf> {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("../trace_page");
    let chromium = std::env::var_os("CHROMIUM").map_or_else(|| PathBuf::from("/usr/bin/chromium"), PathBuf::from);
    let ready = dir.join("node_modules/puppeteer-core").is_dir() && chromium.exists();
    if !ready {
        assert!(
            std::env::var_os("GULM_BROWSER_TEST").is_none(),
            "GULM_BROWSER_TEST is set but the browser check cannot run: install chromium and run `npm ci` in {}",
            dir.display()
        );
        eprintln!("skipped: the page's browser check needs chromium and `npm ci` in {}", dir.display());
        return None;
    }
    Some(dir)
}

/// What the browser shows of `page` (see `tests/trace_page/check.js`).
fn in_browser(dir: &Path, page: &Path, args: &[&str]) -> Json {
    let out = Command::new("node").arg(dir.join("check.js")).arg(page).args(args).output().expect("run node");
    assert!(out.status.success(), "the browser check failed: {}", String::from_utf8_lossy(&out.stderr));
    json::parse(String::from_utf8_lossy(&out.stdout).trim()).unwrap()
}

#[test]
fn the_page_shows_the_calls_and_opens_the_path_to_the_furthest_failure_in_a_browser() {
    let dir = match browser_check() {
        Some(dir) => dir,
        None => return,
    };
    let built = build();
    let scratch = scratch("page");
    let page = scratch.join("t.html");
    run(&built, &[("GULM_TRACE", page.to_str().unwrap())], &["a=1;b;c=x;", "bytes"]);
    let text = in_browser(&dir, &page, &["--click", "entry:6", "--hover", "1,7"]);
    for key in ["errors", "requests"] {
        assert_eq!(text.get(key).and_then(Json::as_array).map(<[Json]>::len), Some(0), "{key}: {text:?}");
    }
    // The calls drawn: the grammar's rules, the outermost ones and the
    // path to the furthest failure (which is the runtime's `integer`)
    // opened.
    let nodes: Vec<String> = text
        .get("nodes")
        .and_then(Json::as_array)
        .unwrap()
        .iter()
        .map(|n| {
            let flag = |k: &str, mark: &str| {
                if n.get(k).and_then(Json::as_bool) == Some(true) {
                    mark.to_string()
                } else {
                    String::new()
                }
            };
            format!(
                "{}{} {}-{} {}{}{}{}",
                "  ".repeat(num(n, "level") as usize),
                str_of(n, "rule"),
                num(n, "from"),
                num(n, "to"),
                str_of(n, "ok"),
                flag("open", " open"),
                flag("furthest", " furthest"),
                if n.get("visible").and_then(Json::as_bool) == Some(true) { "" } else { " hidden" },
            )
        })
        .collect();
    assert_eq!(
        nodes,
        [
            "entries 0-7 false open",
            "  entry 0-4 true",
            "  entry 4-6 true",
            "  entry 6-7 false open",
            "    assignment 6-6 false open",
            "      key 6-7 true",
            "      number 8-8 false open",
            "        integer 8-8 false furthest",
            "    key 6-7 true",
        ]
    );
    let furthest = text.get("furthest").unwrap();
    assert_eq!(str_of(furthest, "text"), "Furthest failure at 1:9: expected integer, found `x`");
    assert_eq!(furthest.get("furthest").and_then(Json::as_bool), Some(true));
    // The failed entry kept `c` and gave `=` back.
    let clicked = text.get("clicked").unwrap();
    assert_eq!((str_of(clicked, "selected"), str_of(clicked, "sel"), str_of(clicked, "rew")), ("entry", "c", "="));
    let hovered = |page: &Json| -> Vec<String> {
        page.get("hover").and_then(Json::as_array).unwrap().iter().filter_map(Json::as_str).map(String::from).collect()
    };
    assert_eq!(
        hovered(&text),
        [
            "1:2 (byte 1): entries › entry › assignment",
            "1:8 (byte 7): no rule — read and given back by entries, entry, assignment",
        ]
    );

    // The byte input went to a numbered page, shown in hex.
    let shot = scratch.join("t.png");
    let bytes =
        in_browser(&dir, &scratch.join("t.2.html"), &["--hover", "2,3", "--screenshot", shot.to_str().unwrap()]);
    assert_eq!(hovered(&bytes), ["byte 2: record", "byte 3: no rule"]);
    assert!(str_of(&bytes, "hex").starts_with("00000000  01 00 03 61 62 "), "{bytes:?}");
    let furthest = bytes.get("furthest").unwrap();
    assert_eq!(str_of(furthest, "text"), "Furthest failure at byte 3: expected 3 bytes, found 0x61");
    let drawn = bytes.get("nodes").and_then(Json::as_array).unwrap();
    let rules: Vec<(&str, bool)> =
        drawn.iter().map(|n| (str_of(n, "rule"), n.get("furthest").and_then(Json::as_bool) == Some(true))).collect();
    assert_eq!(rules, [("record", false), ("take", true)]);
    assert!(shot.exists());

    // Columns count characters, as the runtime's positions do, also past a
    // character outside the Basic Multilingual Plane (two UTF-16 units).
    let wide = scratch.join("wide.html");
    run(&built, &[("GULM_TRACE", wide.to_str().unwrap())], &["a=1;\u{1F600}b"]);
    let wide = in_browser(&dir, &wide, &["--hover", "6"]);
    assert_eq!(hovered(&wide), ["1:6 (byte 8): no rule"]);
    assert_eq!(
        str_of(wide.get("furthest").unwrap(), "text"),
        "Furthest failure at 1:5: expected key or end of input, found `\u{1F600}`"
    );
    let _ = std::fs::remove_dir_all(scratch);
}
