match x { A => 1 B => 2 }
