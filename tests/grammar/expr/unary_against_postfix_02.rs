!x.await
