async move { x }.await
