pub default async unsafe extern "C" fn f() {}
