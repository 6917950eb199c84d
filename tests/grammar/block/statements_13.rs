{ impl S {} use a::b; S {} }
