impl !Tr {}
