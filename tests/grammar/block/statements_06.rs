{ fn f() {} f() }
