unsafe extern "C" {}
