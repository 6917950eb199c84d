//! Bodies nested a few levels below what the compiler reads in a source
//! file, one function for each kind of nesting. The compiler reads each of
//! them, and would overflow its stack reading the expansion back, which
//! nests the body deeper and is read deeper in its stack; the plug-in says
//! "nesting too deep" for each instead, and the compiler ends normally.

use gulm_e2e::{compile, CrateType, Source};

#[test]
fn bodies_the_compiler_could_not_read_back_are_refused() {
    // (body, depth): the shallowest depth at which the compiler overflowed
    // on the expansion before the plug-in refused such bodies (rustc 1.95,
    // its default stack); the source reads to a few levels deeper.
    let shapes: [(&dyn Fn(usize) -> String, usize); 6] = [
        (&|n| format!("Ok({}1{})", "(".repeat(n), ")".repeat(n)), 1182),
        (&|n| format!("Ok({}1{})", "{".repeat(n), "}".repeat(n)), 778),
        (&|n| format!("let _c = {}1; Ok(1)", "|| ".repeat(n)), 1181),
        (&|n| format!("let _b = {}true; Ok(1)", "! ".repeat(n)), 5424),
        (&|n| format!("let _r = {}1; Ok(1)", "& ".repeat(n)), 2943),
        (&|n| format!("Ok({}1{})", "if true { ".repeat(n), " } else { 2 }".repeat(n)), 724),
    ];
    let mut src = String::from("#![allow(unused)]\nuse gulm::{parser, Gulm, Result};\n");
    for (i, (body, depth)) in shapes.iter().enumerate() {
        src += &format!("#[parser]\npub fn f{i}(input: &mut Gulm<&str>) -> Result<u32> {{\n{}\n}}\n", body(*depth));
    }
    let out = compile(Source::Text(&src), CrateType::Lib);
    let errors = out.errors();
    // Function i's body is on line 5 + 4 i.
    let lines: Vec<usize> = errors.iter().map(|d| d.line).collect();
    assert_eq!(lines, (0..6).map(|i| 5 + 4 * i).collect::<Vec<_>>(), "{}", out.rendered());
    for d in &errors {
        assert_eq!(d.message, "nesting too deep", "{}", d.rendered);
    }
    assert!(
        out.diagnostics.iter().all(|d| !d.message.contains("overflow") && !d.message.contains("panicked")),
        "{}",
        out.rendered()
    );
}
