{ unsafe {} - 1; 'a: {} - 1 }
