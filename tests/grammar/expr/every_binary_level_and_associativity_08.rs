a | b ^ c & d
