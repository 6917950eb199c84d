x.f
