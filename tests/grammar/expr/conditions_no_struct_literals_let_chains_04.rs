while x.y {}
