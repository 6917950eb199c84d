const { 1 }
