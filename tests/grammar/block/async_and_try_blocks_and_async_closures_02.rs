{ async move || x; async |a| a }
