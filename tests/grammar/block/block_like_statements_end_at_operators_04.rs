{ if c {} .m() }
