match x { A | B if let C = d => 1, E => {} F => return, }
