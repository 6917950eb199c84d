if (S {} == a) {}
