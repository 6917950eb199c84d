{ x = match y {} - 1; }
