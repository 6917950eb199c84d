a || b..c && d
