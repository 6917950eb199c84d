| A | B::C
