Some(A | B)
