{ match x {}? - 1 }
