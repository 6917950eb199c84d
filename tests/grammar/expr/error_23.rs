match x { A => {} - 1, }
