ref mut x @ Some(_)
