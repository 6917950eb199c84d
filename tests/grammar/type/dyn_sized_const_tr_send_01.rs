dyn ?Sized + ~const Tr + (Send)
