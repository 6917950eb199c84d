{ unsafe fn f() {} unsafe { f() } }
