break 'a: loop {}
