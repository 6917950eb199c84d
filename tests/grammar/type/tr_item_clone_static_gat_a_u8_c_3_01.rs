Tr<Item: Clone + 'static, Gat<'a> = u8, C = 3>
