{ let a = async { x: 1 }; try { y, z } }
