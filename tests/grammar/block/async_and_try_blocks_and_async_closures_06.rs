{ let async = 1; async + try }
