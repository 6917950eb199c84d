//! Tokens cross into the plug-in and back without loss.

use gulm_e2e::{fixture, run, Source};

#[test]
fn every_token_kind_survives_the_attribute() {
    let annotated = std::fs::read_to_string(fixture("lossless.rs")).unwrap();
    assert!(annotated.contains("#[gulm::parser]"));
    let plain = annotated.replace("#[gulm::parser]", "");

    let with = run(Source::Text(&annotated));
    let without = run(Source::Text(&plain));
    assert_eq!(with, without);
    // The invisible group around `1 + 2` kept its meaning.
    assert!(with.ends_with("generated=6\n"), "{with}");
    assert!(with.contains("rest of input xy [1, 2, 3]"), "{with}");
}
