impl dyn Any + Send {}
