{ s.dyn[0] = S { dyn: 1, async }.try }
