'a: loop { break 'a 1; }
