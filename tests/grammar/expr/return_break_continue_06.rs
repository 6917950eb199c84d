continue 'a
