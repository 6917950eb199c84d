a::fn
