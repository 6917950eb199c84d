{ let Some(x) = y else { return; }; }
