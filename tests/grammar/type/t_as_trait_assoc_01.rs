<T as Trait>::Assoc
