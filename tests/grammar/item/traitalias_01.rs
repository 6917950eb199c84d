trait Alias<T> = Iterator<Item = T> + Send;
