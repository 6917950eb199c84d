[first, rest @ .., last]
