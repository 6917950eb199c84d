A::B..=C
