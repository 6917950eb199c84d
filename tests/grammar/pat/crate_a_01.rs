crate::A
