mut self
