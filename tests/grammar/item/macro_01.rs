macro_rules! m { () => {} }
