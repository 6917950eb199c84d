x as i32 - 1
