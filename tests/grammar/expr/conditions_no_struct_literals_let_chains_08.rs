if a && let B = c && d {} else if e {} else {}
