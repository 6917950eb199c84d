{ match x {} - 1 }
