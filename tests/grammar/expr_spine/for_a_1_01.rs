for<'a> || 1
