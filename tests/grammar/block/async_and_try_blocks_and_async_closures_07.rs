{ try!(x); async(y); try::f() }
