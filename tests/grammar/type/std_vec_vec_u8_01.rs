::std::vec::Vec<u8>
