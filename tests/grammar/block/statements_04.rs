{ let (a, b); let _ = 1..; }
