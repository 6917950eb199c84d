{ loop {} [a] }
