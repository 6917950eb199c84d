|a b| a
