match x {}?
