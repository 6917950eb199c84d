&&mut x
