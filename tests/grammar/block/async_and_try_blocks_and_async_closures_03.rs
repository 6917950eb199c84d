{ try { x? } try { y } }
