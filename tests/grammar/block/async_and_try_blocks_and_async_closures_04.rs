{ let _ = { try { 1 } }; }
