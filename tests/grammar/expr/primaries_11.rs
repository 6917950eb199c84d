try { x? }
