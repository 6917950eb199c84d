async move |x| x
