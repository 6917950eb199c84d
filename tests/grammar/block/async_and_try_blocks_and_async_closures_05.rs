{ f(|| async move { x }.await); |y| async { y } }
