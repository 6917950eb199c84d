| A
