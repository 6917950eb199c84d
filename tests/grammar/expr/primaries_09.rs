unsafe { x }.f() + const { 1 }
