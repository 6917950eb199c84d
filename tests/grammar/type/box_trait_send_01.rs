Box<Trait + Send>
