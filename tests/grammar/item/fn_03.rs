default fn f() {}
