impl <T as A>::B {}
