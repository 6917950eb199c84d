&raw mut x.f
