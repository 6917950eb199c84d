break 'a
