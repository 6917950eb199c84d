m!(a?) + m![b] * m! {c}
