a..b..c
