m!(x)
