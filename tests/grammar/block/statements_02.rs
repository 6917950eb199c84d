{ let x: T = if a { b } else { c }; }
