a & &b && &c
