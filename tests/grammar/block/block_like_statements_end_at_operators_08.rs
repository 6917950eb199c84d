{ async {} - 1 }
