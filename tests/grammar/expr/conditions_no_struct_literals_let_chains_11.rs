match x { A => m!{} - 1, }
