dyn Trait + 'a + Send
