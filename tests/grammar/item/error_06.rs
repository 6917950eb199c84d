fn fn() {}
