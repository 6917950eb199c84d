struct W<T>(T) where T: X;
