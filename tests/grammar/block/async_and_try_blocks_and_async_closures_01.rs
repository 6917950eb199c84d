{ async { let x = 1; }; async move { x } }
